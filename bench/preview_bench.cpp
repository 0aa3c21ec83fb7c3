// The waveform previews as the animation tick calls them: three 200-point oscillator pictures
// and two 100-point right-aligned LFO pictures per 40 ms tick.
#include <benchmark/benchmark.h>

#include "viz/preview_waves.h"

namespace {

void BM_OscillatorPreview200(benchmark::State& state) {
    const double shape = static_cast<double>(state.range(0)) + 0.5;
    double phase = 0.0;
    for (auto _ : state) {
        auto w = zarvo::get_preview_wave(shape, 200, phase, 5.36, 0.3);
        benchmark::DoNotOptimize(w.data());
        phase += 0.27;
    }
}
BENCHMARK(BM_OscillatorPreview200)->Arg(0)->Arg(4)->Arg(7)->Arg(11);

void BM_LfoPreview100(benchmark::State& state) {
    const double shape = static_cast<double>(state.range(0)) + 0.5;
    double phase = 0.0;
    for (auto _ : state) {
        auto w = zarvo::get_lfo_preview_wave(shape, 100, phase, 1.0, true, 0.4);
        benchmark::DoNotOptimize(w.data());
        phase += 0.04;
    }
}
BENCHMARK(BM_LfoPreview100)->Arg(0)->Arg(6)->Arg(7);

}  // namespace
