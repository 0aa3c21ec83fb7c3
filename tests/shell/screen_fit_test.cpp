// The dashboard on screens too small for it at their scale: the scale chosen, and the whole
// program started as main starts it on a screen of a given size.
#include "shell/screen_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "shell/program_launch.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

TEST(ScreenFit, ScaleDownOnlyWhenTheWindowDoesNotFitAndNeverPastTheScreen) {
    struct Case {
        QSize available;  // device-independent pixels at `scale`
        double scale;
        std::optional<double> fitting;
    };
    for (const auto& c : {
             Case{{960, 540}, 2.0, 1.83},  // 1920 x 1080 at 2: the height decides
             Case{{1366, 768}, 1.0, {}},   // fits
             Case{{1000, 590}, 1.0, {}},   // fits exactly
             Case{{1280, 690}, 1.5, {}},   // 1920 x 1080 less a panel, at 1.5
             Case{{853, 480}, 1.5, 1.22},  // 1280 x 720 at 1.5
             Case{{900, 1200}, 1.0, 0.9},  // a portrait screen: the width decides
             Case{{683, 384}, 2.0, 1.30},  // 1366 x 768 at 2
         }) {
        const auto fitting = scale_that_fits(DASHBOARD_WINDOW_SIZE, c.available, c.scale);
        ASSERT_EQ(fitting.has_value(), c.fitting.has_value()) << c.available.width();
        if (!fitting) continue;
        EXPECT_NEAR(*fitting, *c.fitting, 1e-9) << c.available.width();
        // Whole device pixels of the window stay within those of the screen.
        for (const auto& [window, screen] :
             {std::pair{DASHBOARD_WINDOW_SIZE.width(), c.available.width()},
              std::pair{DASHBOARD_WINDOW_SIZE.height(), c.available.height()}})
            EXPECT_LE(std::lround(window * *fitting), std::lround(screen * c.scale));
    }
}

// The program as main starts it, on an offscreen screen of `width` x `height` device pixels with
// QT_SCALE_FACTOR `scale` (none: unset). Runs in a child process of its own, since the toolkit
// reads its scale once per process. Reports the console's fitting line and the window in device
// pixels on stderr, and exits 0 when the whole window lies on the screen and the line was said
// exactly when expected.
[[noreturn]] void start_on_screen(int width, int height, const char* scale, bool line_expected) {
    testing::TempWorkingFolder home;
    const auto config = home.path() / "screen.json";
    std::ofstream(config) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": )" << width
                          << R"(, "height": )" << height
                          << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
    if (scale)
        setenv("QT_SCALE_FACTOR", scale, 1);
    else
        unsetenv("QT_SCALE_FACTOR");
    static char name[] = "zarvo-fm";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    std::ostringstream console;
    fit_scale_to_screen(argc, argv, console);
    QApplication app(argc, argv);
    ProgramOptions no_midi;
    no_midi.midi = false;
    auto program = launch_program(no_midi);
    program->gui->exit_process = [] {};
    QApplication::processEvents();

    const QWidget& window = *program->root;
    const double ratio = window.devicePixelRatioF();
    const QRect screen = window.screen()->geometry();
    const QRect on_screen(QPoint(std::lround(screen.x() * ratio), std::lround(screen.y() * ratio)),
                          QSize(width, height));
    const QRect pixels(
        QPoint(std::lround(window.x() * ratio), std::lround(window.y() * ratio)),
        QSize(std::lround(window.width() * ratio), std::lround(window.height() * ratio)));
    std::cerr << console.str() << "window " << pixels.width() << " x " << pixels.height()
              << " pixels at " << pixels.x() << "," << pixels.y() << std::endl;
    const bool line_said = console.str().find("does not fit") != std::string::npos;
    const int code = on_screen.contains(pixels) && line_said == line_expected ? 0 : 1;
    std::filesystem::remove_all(home.path());
    std::_Exit(code);
}

TEST(ScreenFit, TheWholeWindowOnAFullHdScreenAtTwiceAndOnASmallScreenAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_on_screen(1920, 1080, "2", true), ::testing::ExitedWithCode(0),
                "does not fit the screen's 960 x 540 at scale 2: drawn at scale 1.83 instead\n"
                "window 1830 x 1080 pixels");
    EXPECT_EXIT(start_on_screen(1366, 768, nullptr, false), ::testing::ExitedWithCode(0),
                "window 1000 x 590 pixels");
}

}  // namespace
}  // namespace zarvo
