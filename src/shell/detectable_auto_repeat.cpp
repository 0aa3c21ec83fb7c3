#include "shell/detectable_auto_repeat.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>

// Kept apart: Xlib's macros (KeyPress, Bool, ...) clash with Qt's names.
#include <X11/XKBlib.h>

namespace zarvo {

bool enable_detectable_auto_repeat() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return false;
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
}

}  // namespace zarvo
