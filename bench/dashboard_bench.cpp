// The dashboard's own costs: building every panel at start-up, and redrawing every knob and fader
// at once (as a preset load's sweep or a busy display tick may ask for).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "controls/win95_control.h"
#include "panels/control_factory.h"
#include "shell/compact_fm_synth_gui.h"

namespace {

QApplication& dashboard_bench_app() {
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "zarvo-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return *new QApplication(argc, argv);
}

// A scratch working and home folder, so the preset store and the recorder stay out of real ones.
struct ScratchHome {
    ScratchHome() {
        dir = std::filesystem::temp_directory_path() / "zarvo_dashboard_bench";
        std::filesystem::create_directories(dir);
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        setenv("HOME", dir.c_str(), 1);
    }
    ~ScratchHome() {
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, old_cwd;
};

void BM_BuildDashboard(benchmark::State& state) {
    dashboard_bench_app();
    ScratchHome home;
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
    dashboard_bench_app();
    ScratchHome home;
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

}  // namespace
