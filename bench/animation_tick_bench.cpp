// One whole display tick as the dashboard runs it, drawing included: six sounding voices, all
// three LFOs routed to knobs, the stream running on SDL's dummy driver, every display in a
// shown (offscreen) window that repaints after the tick. Target: 4 ms, a tenth of the period.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "controls/win95_knob.h"
#include "display_bench_setup.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "shell/animation_tick.h"
#include "support/qt_app.h"
#include "viz/dual_visualizer.h"
#include "viz/wave_visualizer.h"

namespace {

void BM_AnimationTickWithDrawing(benchmark::State& state) {
    zarvo::testing::qt_app();
    zarvo::ParameterModel model;
    model.add_layout_parameters();
    zarvo::PolyFMSynth synth(44100, 6, false);
    zarvo::AudioStream audio;
    if (!audio.open_device()) {
        state.SkipWithError("no audio device");
        return;
    }
    audio.start(zarvo::synth_block_source(synth), nullptr);
    zarvo::bench::hold_six_notes(synth);
    zarvo::bench::route_three_lfos(model.vars);

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* master = new zarvo::DualVisualizer(&window, 200, 65, Qt::black, QColor("#00ffff"),
                                             QColor("#004040"));
    row->addWidget(master);
    zarvo::TickDisplays displays;
    displays.master = master;
    displays.window = &window;
    for (int i = 0; i < 3; ++i) {
        displays.osc[i] = new zarvo::WaveVisualizer(&window, 220, 40);
        displays.lfo[i] = new zarvo::WaveVisualizer(&window, 220, 30);
        row->addWidget(displays.osc[i]);
        row->addWidget(displays.lfo[i]);
    }
    std::map<std::string, zarvo::Win95Control*> knobs;
    for (const auto& c : zarvo::bench::routed_controls) {
        auto* knob = new zarvo::Win95Knob(&window, 40, 40, c.lo, c.hi, &model.vars[c.param]);
        row->addWidget(knob);
        knobs[c.param] = knob;
    }
    window.show();
    std::atomic<bool> loading{false};
    zarvo::AnimationTick tick(model, synth, audio, loading, knobs);
    QApplication::processEvents();

    for (auto _ : state) {
        tick.run_once(displays);
        window.repaint();  // the paint the event loop would do after the tick
    }
    audio.stop();
    audio.close_device();
}
BENCHMARK(BM_AnimationTickWithDrawing)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The stream for state.range(0) seconds with the tick every 40 ms and the FM knob dragged up and
// down all the while (a drag step every 5 ms, each writing the engine through its handler).
// Counter dry_replays: blocks the device had to play twice because the next was late; want 0.
void BM_StreamWithTickAndKnobDrag(benchmark::State& state) {
    zarvo::testing::qt_app();
    zarvo::ParameterModel model;
    model.add_layout_parameters();
    zarvo::PolyFMSynth synth(44100, 6, false);
    zarvo::ParameterBinding binding(model, synth);
    zarvo::AudioStream audio;
    if (!audio.open_device()) {
        state.SkipWithError("no audio device");
        return;
    }
    zarvo::bench::route_three_lfos(model.vars);
    binding.apply_initial_settings();
    audio.start(zarvo::synth_block_source(synth), nullptr);
    zarvo::bench::hold_six_notes(synth);

    QWidget window;
    zarvo::TickDisplays displays;
    displays.window = &window;
    displays.master = new zarvo::DualVisualizer(&window);
    auto* knob = new zarvo::Win95Knob(&window, 40, 40, 0.0, 10.0, &model.vars["fm"],
                                      [&binding] { binding.update_fm(); });
    std::map<std::string, zarvo::Win95Control*> knobs{{"fm", knob}};
    window.show();
    std::atomic<bool> loading{false};
    zarvo::AnimationTick tick(model, synth, audio, loading, knobs);
    std::function<void()> next = [&] {
        tick.run_once(displays);
        tick.arm(next);
    };

    for (auto _ : state) {
        const std::uint64_t dry_before = audio.dry_replays;
        next();
        QTimer drag;
        int y = 0, dir = 1;
        knob->on_click(y);
        QObject::connect(&drag, &QTimer::timeout, [&] {
            y += 3 * dir;
            if (y > 150 || y < -150) dir = -dir;
            knob->on_drag(y);
        });
        drag.start(5);
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < state.range(0) * 1000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        state.counters["dry_replays"] = static_cast<double>(audio.dry_replays - dry_before);
        state.counters["blocks"] = static_cast<double>(audio.blocks_queued);
    }
    audio.stop();
    audio.close_device();
}
BENCHMARK(BM_StreamWithTickAndKnobDrag)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
