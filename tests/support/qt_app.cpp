/*
 * Sets display and audio defaults, then builds a QApplication that is never deleted.
 */
#include "support/qt_app.h"

#include <cstdlib>

namespace zarvo::testing {

QApplication& qt_app() {
    // Static, as QApplication keeps referring to argc and argv.
    static int argc = 1;
    static char name[] = "zarvo_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The 0 keeps a value already set.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace zarvo::testing
