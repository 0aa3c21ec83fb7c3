// One 512-frame block of the whole synthesizer: six held heavy voices through delay, filter,
// compressor and soft clip. The block lasts 11.6 ms of audio; the render should take well under
// 4 % of that (about 0.46 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "engine/tuning.h"

namespace {

// The costliest sound the dashboard can make: feedback algorithm, morphs deep in the irregular,
// rectified and pulse banks with folding, all three LFOs busy on per-sample targets.
void make_heavy(zarvo::PolyFMSynth& s) {
    const struct {
        const char* name;
        double value;
    } settings[] = {
        {"algorithm", 8},
        {"osc1_wave_morph", 10.5}, {"osc2_wave_morph", 7.5}, {"osc3_wave_morph", 4.5},
        {"osc1_fold", 0.6}, {"osc2_fold", 0.4}, {"osc3_fold", 0.7},
        {"lfo_target", zarvo::OSC1_SHAPE}, {"lfo_depth", 0.5}, {"lfo_shape", 6.5},
        {"lfo_frequency", 3.0}, {"lfo_quantize", 0.5},
        {"lfo2_target", zarvo::FM_AMOUNT}, {"lfo2_depth", 0.6}, {"lfo2_shape", 7.5},
        {"lfo2_frequency", 5.0}, {"lfo2_quantize", 0.3},
        {"lfo3_target", zarvo::OSC2_PAN}, {"lfo3_depth", 0.5}, {"lfo3_frequency", 8.0},
        {"lfo3_tension", 0.5}, {"lfo3_loop_enabled", 1},
    };
    for (const auto& p : settings) s.update_all_voices(p.name, p.value);
    for (auto& v : s.voices) {
        v.fm_amount = 2.0;
        v.feedback_amount = 0.7;
    }
    s.delay.mix = 0.4;
    s.delay.ping_pong = true;
    s.set_filter(-0.2);
    s.set_filter_order(4);
    s.compressor.auto_makeup = true;
}

void BM_PolySynthBlock(benchmark::State& state) {
    zarvo::seed_engine_random(1);
    zarvo::PolyFMSynth s(44100, 6, false);
    make_heavy(s);
    const char* keys[] = {"z", "x", "c", "v", "b", "n"};
    const double freqs[] = {130.81, 164.81, 196.0, 261.63, 329.63, 392.0};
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

}  // namespace
