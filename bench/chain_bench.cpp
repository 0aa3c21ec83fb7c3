// The master chain's stages on their own, on one 512-frame block of a loud two-tone signal:
// the DJ filter at its costliest order, the compressor well above its threshold, the soft clip.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "chain/compressor.h"
#include "chain/dj_filter.h"
#include "chain/soft_clip.h"

namespace {

constexpr int kBlock = 512;

// Interleaved stereo: frame i fills 2 * i (left) and 2 * i + 1 (right), so frame 511 ends at index
// 1023. The amplitudes sum to at most 1.2 on the left and 1.1 on the right, above full scale.
std::vector<float> loud_block() {
    std::vector<float> b(2 * kBlock);
    for (int i = 0; i < kBlock; ++i) {
        b[2 * i] = static_cast<float>(0.9 * std::sin(0.031 * i) + 0.3 * std::sin(0.57 * i));
        b[2 * i + 1] = static_cast<float>(0.8 * std::sin(0.043 * i) + 0.3 * std::sin(0.71 * i));
    }
    return b;
}

void BM_DJFilter(benchmark::State& state) {
    zarvo::DJFilter filter;
    filter.set_param(-0.2);
    filter.set_q(4.0);
    filter.set_order(static_cast<double>(state.range(0)));
    const std::vector<float> input = loud_block();
    std::vector<float> block(input.size());
    for (auto _ : state) {
        // process() works in place, so without this copy each pass would filter the previous
        // output. The sizes match, so nothing is reallocated, but the copy is part of the measured
        // time.
        block = input;
        filter.process(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
}
// Four separate runs, with state.range(0) going 1, 2, 3, 4.
BENCHMARK(BM_DJFilter)->ArgName("order")->DenseRange(1, 4);

void BM_Compressor(benchmark::State& state) {
    zarvo::Compressor comp;
    comp.threshold = -30.0;
    comp.auto_makeup = true;
    const std::vector<float> input = loud_block();
    std::vector<float> block(input.size());
    for (auto _ : state) {
        // Only the samples are restored; comp itself lives on across iterations.
        block = input;
        comp.process(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_Compressor);

void BM_SoftClip(benchmark::State& state) {
    const std::vector<float> input = loud_block();
    std::vector<float> block(input.size());
    for (auto _ : state) {
        block = input;
        // Fed from a fresh copy, or later passes would clip already clipped samples.
        zarvo::soft_clip_jit(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_SoftClip);

}  // namespace
