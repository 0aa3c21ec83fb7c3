#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <string>

#include "shell/preset_workflow.h"

// Kept apart: Xlib's macros (KeyPress, Bool, ...) clash with Qt's names.
#include <X11/Xlib.h>

namespace zarvo {

bool can_make_translucent_windows() {
    if (!qApp) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == "wayland" || platform == "windows" || platform == "cocoa") return true;
    if (platform != "xcb") return false;
    // On X11 a window is translucent only under a compositing manager, which owns the
    // _NET_WM_CM_S<screen> selection.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return false;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    return XGetSelectionOwner(display, atom) != None;
}

}  // namespace zarvo
