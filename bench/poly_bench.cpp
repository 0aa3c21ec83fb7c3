// One 512-frame block of the whole synthesizer: six held heavy voices through delay, filter,
// compressor and soft clip. The block lasts 11.6 ms of audio; the render should take well under
// 4 % of that (about 0.46 ms).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "engine/tuning.h"
#include "heavy_sound.h"

namespace {

void BM_PolySynthBlock(benchmark::State& state) {
    zarvo::seed_engine_random(1);
    zarvo::PolyFMSynth s(44100, 6, false);
    zarvo::bench::make_heavy(s);
    const auto& keys = zarvo::bench::kSixKeys;
    const auto& freqs = zarvo::bench::kSixFreqs;
    for (int i = 0; i < 6; ++i) s.trigger_note(keys[i], freqs[i]);
    std::vector<float> out(2 * 512);
    for (int b = 0; b < 20; ++b) s.generate_samples(512, out.data());  // into sustain
    for (auto _ : state) {
        s.generate_samples(512, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Percent of the 11.6 ms block budget (shown with a stray "s" unit by the counter printer).
    state.counters["pct_of_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (512.0 / 44100.0) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PolySynthBlock)->Unit(benchmark::kMicrosecond);

double thread_cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// The worst blocks of a 60 s run of six heavy voices through the chain, every note released and
// struck again every 100 blocks: CPU time of the block at the 99.9th percentile and the slowest,
// in microseconds and as percent of the 11.6 ms block.
void BM_PolySynthWorstBlock(benchmark::State& state) {
    constexpr int kBlocks = 5168;  // 60 s
    const auto& keys = zarvo::bench::kSixKeys;
    const auto& freqs = zarvo::bench::kSixFreqs;
    std::vector<double> cpu(kBlocks);
    for (auto _ : state) {
        zarvo::seed_engine_random(1);
        zarvo::PolyFMSynth s(44100, 6, false);
        zarvo::bench::make_heavy(s);
        std::vector<float> out(2 * 512);
        for (int b = 0; b < kBlocks; ++b) {
            if (b % 100 == 0) {
                for (const char* k : keys) s.release_note(k);
                for (int i = 0; i < 6; ++i) s.trigger_note(keys[i], freqs[i]);
            }
            const double start = thread_cpu_us();
            s.generate_samples(512, out.data());
            cpu[static_cast<std::size_t>(b)] = thread_cpu_us() - start;
            benchmark::DoNotOptimize(out.data());
        }
    }
    std::sort(cpu.begin(), cpu.end());
    const double p999 = cpu[static_cast<std::size_t>(kBlocks * 0.999)];
    const double worst = cpu.back();
    const double block_us = 512.0 / 44100.0 * 1e6;
    state.counters["p99.9_us"] = p999;
    state.counters["max_us"] = worst;
    state.counters["p99.9_pct"] = 100.0 * p999 / block_us;
    state.counters["max_pct"] = 100.0 * worst / block_us;
}
BENCHMARK(BM_PolySynthWorstBlock)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
