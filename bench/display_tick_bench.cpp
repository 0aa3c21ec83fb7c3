// The display tick without its drawing: the engine snapshot and the tick's arithmetic with six
// sounding voices and all three LFOs routed to controls (the whole tick has 4 ms, a tenth of
// its period), and the longest wait the tick's snapshot causes the audio thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "display_bench_setup.h"
#include "params/parameter_model.h"
#include "viz/display_tick.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TickRig {
    zarvo::ParameterModel model;
    zarvo::PolyFMSynth synth{44100, 6, false};
    zarvo::DisplayTick tick{
        model, [](std::string_view) {
            return std::optional<zarvo::ControlRange>(zarvo::ControlRange{-1e9, 1e9, std::nullopt});
        }};

    TickRig() {
        model.add_layout_parameters();
        zarvo::bench::route_three_lfos(model.vars);
        zarvo::bench::hold_six_notes(synth);
        std::vector<float> out(2 * 512);
        for (int b = 0; b < 4; ++b) synth.generate_samples(512, out.data());
    }
};

double now_s() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void BM_DisplayTickModel(benchmark::State& state) {
    TickRig rig;
    for (auto _ : state) {
        zarvo::TickInputs in;
        in.playing = true;
        in.now_s = now_s();
        in.engine = zarvo::snapshot_engine(rig.synth);
        in.peak_l = 0.5;
        in.peak_r = 0.4;
        auto frame = rig.tick.run(in);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_DisplayTickModel)->Unit(benchmark::kMicrosecond);

// A stand-in audio thread renders blocks at the stream's pace while the tick takes snapshots
// every 0.2 ms (far more often than every 40 ms). Before each block it measures how long taking the
// synthesizer's mutex kept it waiting; the worst wait is the counter max_audio_wait_us.
// max_snapshot_us is the tick's side: a snapshot may wait for a whole block render.
void BM_TickSnapshotAudioWait(benchmark::State& state) {
    TickRig rig;
    std::atomic<bool> run{true};
    std::atomic<long long> worst_wait_ns{0};
    std::thread audio([&] {
        // Paced like the stream: one 512-frame block per 11.6 ms of audio.
        const auto period = std::chrono::microseconds(11610);
        auto next = Clock::now();
        std::vector<float> out(2 * 512);
        while (run.load()) {
            const auto t0 = Clock::now();
            rig.synth.mutex.lock();
            const auto waited = Clock::now() - t0;
            rig.synth.mutex.unlock();
            rig.synth.generate_samples(512, out.data());
            const long long ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
            long long prev = worst_wait_ns.load();
            while (ns > prev && !worst_wait_ns.compare_exchange_weak(prev, ns)) {
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    long long worst_hold_ns = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto snap = zarvo::snapshot_engine(rig.synth);
        worst_hold_ns = std::max<long long>(
            worst_hold_ns,
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(snap);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run = false;
    audio.join();
    state.counters["max_audio_wait_us"] = worst_wait_ns.load() / 1000.0;
    state.counters["max_snapshot_us"] = worst_hold_ns / 1000.0;
}
BENCHMARK(BM_TickSnapshotAudioWait)->Unit(benchmark::kMicrosecond)->Iterations(5000)->UseRealTime();

}  // namespace
