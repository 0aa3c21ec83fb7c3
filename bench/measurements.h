// The stream's design targets as figures, measured in real time on the chosen SDL driver
// (SDL_AUDIODRIVER=dummy, disk, or a real device) by zarvo-measure. Each prints what it measures
// and returns the program's exit status.
#pragma once

#include <vector>

namespace zarvo::bench {

int measure_key_latency();
int measure_underruns(int seconds);
int measure_recorder_memory();
int measure_midi_latency();

// "<what>  n=… min … mean … p95 … max … ms", each value plus `extra`.
void report_ms(const char* what, std::vector<double> values, double extra = 0.0);

// One device buffer of 512 frames, which comes on top of a block's start in the mixer.
inline constexpr double kDeviceBufferMs = 512.0 * 1000.0 / 44100.0;

}  // namespace zarvo::bench
