// The idle dashboard's user-interface thread, timed on its own CPU clock: what the event loop's
// handlers (the display tick, the repaint it asks for, anything else) cost per 40 ms tick, and
// what the thread spends outside them (sleeping in and waking from the loop's wait). Steadier
// than the whole-process share that bench/idle_cpu.sh reads, which swings with the machine's
// cost of a wake-up.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio/audio_stream.h"
#include "measurements.h"
#include "shell/compact_fm_synth_gui.h"
#include "support/temp_folder.h"

namespace zarvo::bench {

namespace {

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Times every event the loop delivers at the outermost level.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        const QEvent::Type type = event->type();
        const double start = thread_cpu_us();
        const bool done = QApplication::notify(receiver, event);
        const double spent = thread_cpu_us() - start;
        handling_us += spent;
        if (type == QEvent::Timer) timers_us += spent;
        if (type == QEvent::UpdateRequest) repaint_us += spent;
        --depth_;
        return done;
    }
    double handling_us = 0.0;
    double timers_us = 0.0;   // timer events: the display tick and any other timer
    double repaint_us = 0.0;  // the window's repaint after a tick asked for one

  private:
    int depth_ = 0;
};

}  // namespace

int measure_idle_ticks(int seconds) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zarvo-measure";
    static char* argv[] = {name, nullptr};
    TimedApplication app(argc, argv);
    zarvo::testing::TempWorkingFolder folder;  // a fresh start: no settings, no presets
    CompactFMSynthGUI gui;
    gui.exit_process = [] {};
    if (!gui.audio->playing) {
        std::printf("idle-ticks: not measured: no audio device, not even the dummy one\n");
        return 1;
    }
    // Settle first: the start-up's own work and the first seconds of the stream.
    QTimer::singleShot(3000, &app, [] { QApplication::exit(); });
    QApplication::exec();
    const double handling_before = app.handling_us;
    const double timers_before = app.timers_us;
    const double repaint_before = app.repaint_us;
    const double thread_before = thread_cpu_us();
    const timespec wall_before = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts;
    }();
    QTimer::singleShot(seconds * 1000, &app, [] { QApplication::exit(); });
    QApplication::exec();
    timespec wall_after{};
    clock_gettime(CLOCK_MONOTONIC, &wall_after);
    const double wall_s = static_cast<double>(wall_after.tv_sec - wall_before.tv_sec) +
                          static_cast<double>(wall_after.tv_nsec - wall_before.tv_nsec) / 1e9;
    const double ticks = wall_s * 1000.0 / 40.0;  // about: each tick is armed 40 ms after the last
    const double handling = app.handling_us - handling_before;
    const double thread = thread_cpu_us() - thread_before;
    std::printf("user-interface thread over %.0f s, nothing playing\n", wall_s);
    std::printf("  in the loop's handlers  %7.1f us per tick  %5.2f %% of a core\n",
                handling / ticks, 100.0 * handling / (wall_s * 1e6));
    const double timers = app.timers_us - timers_before;
    const double repaint = app.repaint_us - repaint_before;
    std::printf("    timers (the tick)     %7.1f us per tick\n", timers / ticks);
    std::printf("    repaint               %7.1f us per tick\n", repaint / ticks);
    std::printf("    other events          %7.1f us per tick\n",
                (handling - timers - repaint) / ticks);
    std::printf("  outside them            %7.1f us per tick  %5.2f %% of a core\n",
                (thread - handling) / ticks, 100.0 * (thread - handling) / (wall_s * 1e6));
    std::printf("  in all                  %7.1f us per tick  %5.2f %% of a core\n", thread / ticks,
                100.0 * thread / (wall_s * 1e6));
    return 0;
}

}  // namespace zarvo::bench
