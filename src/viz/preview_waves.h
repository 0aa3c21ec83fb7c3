// The pictures that the dashboard's oscillator and LFO scopes show, and the single LFO values
// that its modulated pointers follow. Pure functions of their arguments, free of any toolkit.
// Phases here are fractions of a cycle; the shapes are plain (not band-limited) pictures.
#pragma once

#include <vector>

#include "engine/morph_wave.h"  // deterministic_noise: the previews use the engine's hash

namespace zarvo {

// An oscillator shape on the morph scale 0..12 ("Classic", "Pulse", "Rectify", "Irregular",
// three units each), sampled at n_points phases from phase_offset over `cycles` periods (end
// point excluded), then folded when fold_amount > 0.001.
std::vector<double> get_preview_wave(double shape_pos, int n_points = 100,
                                     double phase_offset = 0.0, double cycles = 1.0,
                                     double fold_amount = 0.0);
// The same picture into `out` (resized), reusing its storage.
void get_preview_wave(double shape_pos, int n_points, double phase_offset, double cycles,
                      double fold_amount, std::vector<double>& out);

// An LFO shape on the scale 0..8. Right-aligned, the picture ends exactly at phase_offset (the
// newest value at the right edge) and covers the `cycles` periods before it. Quantised to steps
// of 1 / (2 + (1 − quantize) × 30) when quantize > 0.001, as the voices hear it.
std::vector<double> get_lfo_preview_wave(double shape_pos, int n_points = 100,
                                         double phase_offset = 0.0, double cycles = 1.0,
                                         bool align_right = false, double quantize = 0.0);
void get_lfo_preview_wave(double shape_pos, int n_points, double phase_offset, double cycles,
                          bool align_right, double quantize, std::vector<double>& out);

// The LFO shape's value at one phase (fraction of a cycle), unquantised: the single-point
// right-aligned picture over one cycle, without building an array.
double lfo_preview_value(double shape_pos, double phase);

}  // namespace zarvo
