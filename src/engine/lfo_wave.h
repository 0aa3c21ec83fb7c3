// LFO shape chain over a shape position 0..8 (ramps, triangle, square, pulses, rectified sine,
// sine, irregular and smoothed irregular). Not band-limited: frequency and rate are ignored.
#pragma once

namespace zarvo {

double generate_lfo_wave_jit(double phase, double shape_param, double frequency = 0.0,
                             double sample_rate = 44100.0);

}  // namespace zarvo
