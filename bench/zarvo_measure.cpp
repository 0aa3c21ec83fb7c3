// zarvo-measure: real-time figures of the audio stream, the recorder and MIDI input (see the
// README's benchmark section). Usage: zarvo-measure key-latency | underruns [SECONDS] |
// recorder-memory | midi-latency
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "measurements.h"

namespace zarvo::bench {

void report_ms(const char* what, std::vector<double> v, double extra) {
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    std::printf("%-44s n=%zu min %.1f  mean %.1f  p95 %.1f  max %.1f ms\n", what, v.size(),
                v.front() + extra, mean + extra, v[v.size() * 95 / 100] + extra, v.back() + extra);
}

}  // namespace zarvo::bench

int main(int argc, char** argv) {
    using namespace zarvo::bench;
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "key-latency") return measure_key_latency();
    if (what == "underruns")
        return measure_underruns(argc > 2 ? std::max(1, std::atoi(argv[2])) : 60);
    if (what == "recorder-memory") return measure_recorder_memory();
    if (what == "midi-latency") return measure_midi_latency();
    std::fprintf(stderr,
                 "usage: zarvo-measure key-latency | underruns [SECONDS] | recorder-memory | "
                 "midi-latency\n");
    return 2;
}
