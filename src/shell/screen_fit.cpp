#include "shell/screen_fit.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace zarvo {

QPoint fit_on_screen(QPoint top_left, QSize size, const QRect& screen) {
    const int x =
        std::max(screen.left(), std::min(top_left.x(), screen.right() + 1 - size.width()));
    const int y =
        std::max(screen.top(), std::min(top_left.y(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

std::optional<double> scale_that_fits(QSize window, QSize available, double scale) {
    if (window.width() <= available.width() && window.height() <= available.height())
        return std::nullopt;
    const double shrink = std::min(double(available.width()) / window.width(),
                                   double(available.height()) / window.height());
    // Rounded down, so that rounding to whole device pixels cannot push an edge off the screen.
    return std::floor(scale * shrink * 100.0 + 1e-9) / 100.0;
}

namespace {

// The factor the user or the desktop asked Qt for, 1 when none (Qt ignores one it cannot read).
double asked_scale_factor() {
    bool ok = false;
    const double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && asked > 0.0 ? asked : 1.0;
}

}  // namespace

void fit_scale_to_screen(int argc, char** argv, std::ostream& out) {
    double scale = 1.0;
    QSize available;
    {
        // The probe gets a copy of the arguments: an application object takes out the ones it
        // knows (-platform ...), which the real one must still see.
        int probe_argc = argc;
        std::vector<char*> probe_argv(argv, argv + argc);
        probe_argv.push_back(nullptr);
        const QGuiApplication probe(probe_argc, probe_argv.data());
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        scale = screen->devicePixelRatio();
        available = screen->availableGeometry().size();
    }
    const auto fitting = scale_that_fits(DASHBOARD_WINDOW_SIZE, available, scale);
    if (!fitting || *fitting <= 0.0) return;
    // The system's scale is the asked factor times the platform's own; only the first is ours
    // to change.
    qputenv("QT_SCALE_FACTOR",
            QByteArray::number(asked_scale_factor() * *fitting / scale, 'g', 12));
    out << "The dashboard (" << DASHBOARD_WINDOW_SIZE.width() << " x "
        << DASHBOARD_WINDOW_SIZE.height() << ") does not fit the screen's " << available.width()
        << " x " << available.height() << " at scale " << scale << ": drawn at scale " << *fitting
        << " instead" << std::endl;
}

}  // namespace zarvo
