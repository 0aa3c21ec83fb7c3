// zarvo-measure: real-time figures of the audio stream, the recorder and MIDI input (see the
// README's benchmark section). FRAMES chooses the live stream with that device buffer; without
// it the queued stream is measured.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "measurements.h"

namespace zarvo::bench {

// Takes `v` by value, so sorting leaves the caller's samples in their order. `extra` is added to
// each printed figure but not to the count.
void report_ms(const char* what, std::vector<double> v, double extra) {
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    // The p95 index rounds down and stays below the size: 40 samples give index 38, while 20 or
    // fewer give the last one, the same as max.
    std::printf("%-44s n=%zu min %.1f  mean %.1f  p95 %.1f  max %.1f ms\n", what, v.size(),
                v.front() + extra, mean + extra, v[v.size() * 95 / 100] + extra, v.back() + extra);
}

}  // namespace zarvo::bench

int main(int argc, char** argv) {
    using namespace zarvo::bench;
    const std::string what = argc > 1 ? argv[1] : "";
    // A missing argument gives the fallback; a negative one, or text atoi cannot read, becomes 0.
    auto number = [&](int index, int fallback) {
        return argc > index ? std::max(0, std::atoi(argv[index])) : fallback;
    };
    if (what == "key-latency") return measure_key_latency(number(2, 0));
    // Zero seconds are raised to 1, while FRAMES may stay 0, which means the queued stream.
    if (what == "underruns") return measure_underruns(std::max(1, number(2, 60)), number(3, 0));
    if (what == "recorder-memory") return measure_recorder_memory();
    if (what == "midi-latency") return measure_midi_latency(number(2, 0));
    if (what == "idle-ticks") return measure_idle_ticks(std::max(1, number(2, 30)));
    // FRAMES falls back to 128 here, not 0.
    if (what == "live-lock") return measure_live_lock(std::max(1, number(2, 60)), number(3, 128));
    std::fprintf(stderr,
                 "usage: zarvo-measure key-latency [FRAMES] | underruns [SECONDS [FRAMES]] |\n"
                 "       recorder-memory | midi-latency [FRAMES] | live-lock [SECONDS [FRAMES]] |\n"
                 "       idle-ticks [SECONDS]\n"
                 "FRAMES (64, 128, 256, 512) measures the live stream with that device buffer.\n");
    return 2;
}
