// The dashboard's own costs: building every panel at start-up, and redrawing every knob and fader
// at once (as a preset load's sweep or a busy display tick may ask for).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <memory>

#include "audio/audio_stream.h"
#include "controls/win95_control.h"
#include "panels/control_factory.h"
#include "shell/compact_fm_synth_gui.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"

namespace {

void BM_BuildDashboard(benchmark::State& state) {
    zarvo::testing::qt_app();
    zarvo::testing::TempWorkingFolder home;  // keeps the preset store and recorder out of real ones
    for (auto _ : state) {
        auto gui = std::make_unique<zarvo::CompactFMSynthGUI>();
        benchmark::DoNotOptimize(gui.get());
        state.PauseTiming();
        gui.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildDashboard)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RedrawEveryControl(benchmark::State& state) {
    zarvo::testing::qt_app();
    zarvo::testing::TempWorkingFolder home;  // keeps the preset store and recorder out of real ones
    zarvo::CompactFMSynthGUI gui;
    QApplication::processEvents();
    // Each control paints into an image: the drawing code's own cost, without the platform's
    // flush of the window to the screen.
    QImage target(100, 140, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const auto& [name, widget] : gui.controls->knobs) widget->render(&target);
    }
    state.counters["controls"] = static_cast<double>(gui.controls->knobs.size());
}
BENCHMARK(BM_RedrawEveryControl)->Unit(benchmark::kMillisecond)->Iterations(200);

// One display tick of the idle dashboard as the event loop runs it: nothing sounds, every
// preview still moves, and the repaint the tick asks for follows at once. The work behind the
// idle figure of bench/idle_cpu.sh, without the wake-ups that make that figure noisy.
void BM_IdleDashboardTick(benchmark::State& state) {
    zarvo::testing::qt_app();
    zarvo::testing::TempWorkingFolder home;
    zarvo::CompactFMSynthGUI gui;
    gui.root->show();
    QApplication::processEvents();
    if (!gui.audio->playing) {
        state.SkipWithError("no audio device, not even the dummy one");
        return;
    }
    for (auto _ : state) {
        gui.animate_master_viz();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}
BENCHMARK(BM_IdleDashboardTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
