// Cost of one sounding voice per 512-frame block, reported per voice-sample and as the share of
// the 11.6 ms block budget that six such voices take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/engine_random.h"
#include "engine/fm_synth.h"
#include "engine/tuning.h"
#include "heavy_sound.h"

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

// Every costly path at once.
void BM_VoiceHeavy(benchmark::State& state) {
    zarvo::seed_engine_random(7);
    zarvo::FMSynth voice;
    zarvo::bench::make_heavy_voice(voice);
    run_voice(state, voice);
}
BENCHMARK(BM_VoiceHeavy);

}  // namespace
