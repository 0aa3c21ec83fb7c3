// One QApplication for the whole test binary, created on first use (offscreen when no platform
// is chosen, so the tests run without a display).
#pragma once

#include <QApplication>
#include <cstdlib>

namespace zarvo::testing {

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "zarvo_shell_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace zarvo::testing
