// Cost of one sounding voice per 512-frame block, reported per voice-sample and as the share of
// the 11.6 ms block budget that six such voices take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/engine_random.h"
#include "engine/fm_synth.h"
#include "engine/tuning.h"

namespace {

constexpr int kBlock = 512;
constexpr double kBlockSeconds = kBlock / 44100.0;
constexpr int kVoices = 6;

void run_voice(benchmark::State& state, zarvo::FMSynth& voice) {
    std::vector<float> block(2 * kBlock);
    voice.set_frequency(220.0);
    voice.trigger_note();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        voice.generate_samples(kBlock, block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    const double ns_per_block =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["ns_per_voice_sample"] = ns_per_block / kBlock;
    state.counters["six_voices_pct_of_block"] =
        100.0 * kVoices * ns_per_block / (kBlockSeconds * 1e9);
}

void BM_VoiceDefault(benchmark::State& state) {
    zarvo::FMSynth voice;
    run_voice(state, voice);
}
BENCHMARK(BM_VoiceDefault);

// Every costly path at once: cross-modulating operators, the three shaped banks with folding,
// all three LFOs routed, irregular LFO shapes and the quantizer.
void BM_VoiceHeavy(benchmark::State& state) {
    zarvo::seed_engine_random(7);
    zarvo::FMSynth voice;
    voice.algorithm = 8;
    voice.fm_amount = 2.0;
    voice.osc1_wave_morph = 10.5;  // "Irregular"
    voice.osc2_wave_morph = 7.5;   // "Rectify"
    voice.osc3_wave_morph = 4.5;   // "Pulse"
    voice.osc1_fold = 0.3;
    voice.osc2_fold = 0.5;
    voice.osc3_fold = 0.2;
    voice.lfo_target = zarvo::OSC1_SHAPE;
    voice.lfo_shape = 6.5;
    voice.lfo_depth = 0.3;
    voice.lfo_frequency = 3.0;
    voice.lfo_quantize = 0.5;
    voice.lfo2_target = zarvo::FM_AMOUNT;
    voice.lfo2_shape = 7.5;
    voice.lfo2_depth = 0.05;
    voice.lfo2_quantize = 0.2;
    voice.lfo3_target = zarvo::OSC2_PAN;
    voice.lfo3_depth = 0.4;
    voice.lfo3_frequency = 8.0;
    voice.lfo3_tension = 0.5;
    run_voice(state, voice);
}
BENCHMARK(BM_VoiceHeavy);

}  // namespace
