// One QApplication for the whole test or benchmark program, made on first use (offscreen when no
// platform is chosen, so it runs without a display). Call it before building any widget.
#pragma once

#include <QApplication>

namespace zarvo::testing {

QApplication& qt_app();

}  // namespace zarvo::testing
