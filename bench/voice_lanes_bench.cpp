// Six voices rendered together, on every voice-lane path this processor runs ("off" renders them
// one by one): CPU time per voice-sample. Both the default voice and the heavy voice (shaped
// banks, one of them moved by an LFO) run in lanes.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_random.h"
#include "engine/fm_synth.h"
#include "engine/simd_path.h"
#include "engine/tuning.h"
#include "heavy_sound.h"

namespace {

constexpr int kBlock = 512;
constexpr int kVoices = 6;

// A plain FM patch the lanes take: feedback algorithm, folds, LFOs on pitch, level and FM amount.
void make_plain_fm(zarvo::FMSynth& voice) {
    voice.algorithm = 15;
    voice.fm_amount = 1.5;
    voice.osc2_fold = 0.4;
    voice.lfo_target = zarvo::OSC1_FREQ;
    voice.lfo_depth = 0.01;
    voice.lfo_frequency = 5.0;
    voice.lfo2_target = zarvo::OSC2_AMP;
    voice.lfo2_depth = 0.3;
    voice.lfo3_target = zarvo::FM_AMOUNT;
    voice.lfo3_depth = 0.05;
    voice.lfo3_frequency = 8.0;
}

// Shaped banks that hold still: "Rectify" and "Pulse" operators, no LFO on a shape.
void make_still_shapes(zarvo::FMSynth& voice) {
    voice.algorithm = 3;
    voice.fm_amount = 1.0;
    voice.osc1_wave_morph = 7.5;  // "Rectify"
    voice.osc3_wave_morph = 4.5;  // "Pulse"
    voice.osc1_fold = 0.2;
}

void run_six(benchmark::State& state, void (*patch)(zarvo::FMSynth&)) {
    const auto path = static_cast<zarvo::SimdPath>(state.range(0));
    if (static_cast<int>(path) > static_cast<int>(zarvo::widest_simd_path())) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    zarvo::seed_engine_random(7);
    std::vector<zarvo::FMSynth> voices(kVoices);
    std::vector<zarvo::FMSynth*> ptrs;
    std::vector<std::vector<float>> blocks(kVoices, std::vector<float>(2 * kBlock));
    std::vector<float*> outs;
    for (int v = 0; v < kVoices; ++v) {
        if (patch) patch(voices[v]);
        voices[v].set_frequency(110.0 * (v + 2));
        voices[v].trigger_note();
        ptrs.push_back(&voices[v]);
        outs.push_back(blocks[v].data());
    }
    zarvo::VoiceLaneRenderer lanes;
    for (auto _ : state) {
        zarvo::generate_voice_blocks(ptrs.data(), kVoices, kBlock, outs.data(), lanes, path);
        benchmark::DoNotOptimize(outs.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(zarvo::simd_path_name(path));
    // Seconds of CPU time per voice-sample, shown in ns by the inverted rate.
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVoices * kBlock * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SixVoicesDefault(benchmark::State& state) {
    run_six(state, nullptr);
}
void BM_SixVoicesPlainFm(benchmark::State& state) {
    run_six(state, make_plain_fm);
}
void BM_SixVoicesStillShapes(benchmark::State& state) {
    run_six(state, make_still_shapes);
}
void BM_SixVoicesHeavy(benchmark::State& state) {
    run_six(state, zarvo::bench::make_heavy_voice);
}

void each_path(benchmark::internal::Benchmark* b) {
    for (auto p : {zarvo::SimdPath::off, zarvo::SimdPath::sse2, zarvo::SimdPath::avx2,
                   zarvo::SimdPath::avx512}) {
        b->Arg(static_cast<int>(p));
    }
}
BENCHMARK(BM_SixVoicesDefault)->Apply(each_path);
BENCHMARK(BM_SixVoicesPlainFm)->Apply(each_path);
BENCHMARK(BM_SixVoicesStillShapes)->Apply(each_path);
BENCHMARK(BM_SixVoicesHeavy)->Apply(each_path);

}  // namespace
