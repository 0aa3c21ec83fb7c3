// The dashboard is drawn at a fixed size in device-independent pixels, which the system's scale
// factor turns into device pixels: at 2× a 1000 × 590 window needs 2000 × 1180 of them, more than
// a 1920 × 1080 screen has. Qt reads its scale factor once, when the application object is made,
// so the fit is worked out before that: a short-lived probe asks the platform for the primary
// screen at the system's scale, and when the window does not fit, QT_SCALE_FACTOR is set so that
// the whole dashboard (fonts, knobs, scopes) is drawn smaller by the largest factor that fits.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <iosfwd>
#include <optional>

namespace zarvo {

// The dashboard window at scale 1, in device-independent pixels.
inline constexpr QSize DASHBOARD_WINDOW_SIZE(1000, 590);

// `available`: the screen area free for windows, in device-independent pixels at `scale` (device
// pixels per device-independent pixel). None when `window` fits; otherwise the largest scale, in
// hundredths, at which it does.
std::optional<double> scale_that_fits(QSize window, QSize available, double scale);

// Where a window of `size` whose top-left corner would be at `top_left` goes so that it lies on
// `screen`: unchanged when it fits, else moved left and up just enough (to the screen's
// top-left corner when it is larger than the screen).
QPoint fit_on_screen(QPoint top_left, QSize size, const QRect& screen);

// Call before the QApplication exists, with main's arguments (left as they are). When the
// dashboard does not fit the primary screen at the system's scale, sets QT_SCALE_FACTOR so that it
// does and says so in one line on `out`.
void fit_scale_to_screen(int argc, char** argv, std::ostream& out);

}  // namespace zarvo
