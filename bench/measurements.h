// The stream's design targets as figures, measured in real time on the chosen SDL driver
// (SDL_AUDIODRIVER=dummy, disk, or a real device) by zarvo-measure. Each prints what it measures
// and returns the program's exit status.
#pragma once

#include <vector>

namespace zarvo::bench {

// live_buffer 0: the queued stream; else the live stream with that device buffer.
int measure_key_latency(int live_buffer);
int measure_underruns(int seconds, int live_buffer);
int measure_recorder_memory();
int measure_midi_latency(int live_buffer);
// The live stream under the dashboard: the callback's longest wait for the synthesizer's mutex
// while the display tick runs and a knob is dragged, and the underruns.
int measure_live_lock(int seconds, int live_buffer);
// The idle dashboard's user-interface thread: its CPU time per display tick, in the event loop's
// handlers and outside them.
int measure_idle_ticks(int seconds);

// "<what>  n=… min … mean … p95 … max … ms", each value plus `extra`.
void report_ms(const char* what, std::vector<double> values, double extra = 0.0);

// One device buffer, which comes on top of a block's start in the mixer.
inline constexpr double device_buffer_ms(int frames) {
    return frames * 1000.0 / 44100.0;
}
inline constexpr double kDeviceBufferMs = device_buffer_ms(512);

}  // namespace zarvo::bench
