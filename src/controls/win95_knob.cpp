/*
 * Draws a rotary knob and turns vertical dragging into parameter writes. A press only notes the
 * pointer height; each drag event converts the distance since the last one into a change, which
 * the base class writes before calling the handler. The dragging code draws nothing itself,
 * because the base class listens to the parameter and asks for the repaint. Painting lays down a
 * cached body, then the pointer, then the texts, all in knob coordinates shifted to the middle of
 * the widget.
 */
#include "controls/win95_knob.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/control_look.h"
#include "controls/readout_format.h"

namespace zarvo {

// Members initialise in the order the header declares them, so both end angles are set before
// angle_range subtracts them: 270 degrees bounded, 360 in wrap mode.
Win95Knob::Win95Knob(QWidget* parent, int width_px, int height_px, double min_v, double max_v,
                     Parameter* var, std::function<void()> cmd, std::string caption,
                     Parameter* display_var, std::string format, bool wrap)
    : Win95Control(parent, min_v, max_v, var, std::move(cmd), std::move(format)),
      width(width_px),
      height(height_px),
      display_variable(display_var),
      text(std::move(caption)),
      infinite(wrap),
      center_x(width_px / 2),
      center_y(height_px / 2),
      radius(std::min(width_px, height_px) / 2 - 5),
      angle_start(wrap ? 90.0 : 225.0),
      angle_end(wrap ? -270.0 : -45.0),
      angle_range(angle_start - angle_end) {
    if (display_variable != nullptr && display_variable != variable)
        display_listener_ = display_variable->add_listener([this] { update(); });
    fit_width();
    draw();
}

void Win95Knob::fit_width() {
    // Room for the caption and for the readout at either end of the range, so nothing is cut.
    int needed =
        QFontMetrics(control_look::caption_font()).horizontalAdvance(QString::fromStdString(text));
    if (!format_str.empty()) {
        const QFontMetrics bold(control_look::readout_font());
        double lo = min_val, hi = max_val;
        if (log_params) std::tie(lo, hi) = *log_params;
        // The third candidate leaves room for a minus sign when the range spans more than 1: with
        // 0..100 and "{:.0f}" it measures "-100". Otherwise it just repeats the lower end.
        for (const double v : {lo, hi, std::abs(hi - lo) > 1.0 ? -std::abs(hi) : lo}) {
            if (const auto s = format_readout(format_str, v))
                needed = std::max(needed, bold.horizontalAdvance(QString::fromStdString(*s)));
        }
    }
    setFixedSize(std::max(width, needed + 2), height + 28);
}

// Bounded 0..1 puts 0.5 at 225 - 0.5 * 270 = 90 degrees, straight up; wrap mode puts 0.25 at 90 -
// 90 = 0, 3 o'clock. An empty range returns the start angle, which avoids dividing by zero.
double Win95Knob::value_to_angle(double value) const {
    if (max_val == min_val) return angle_start;
    const double v =
        infinite ? value
                 : std::clamp(value, std::min(min_val, max_val), std::max(min_val, max_val));
    double norm = (v - min_val) / (max_val - min_val);
    // Taking off the floor drops whole turns for negative positions too: -0.25 becomes 0.75. The
    // top of the range lands on the same angle as the bottom.
    if (infinite) norm -= std::floor(norm);
    return angle_start - norm * angle_range;
}

QPointF Win95Knob::pointer_end() const {
    const double theta = value_to_angle(shown_value()) * std::numbers::pi / 180.0;
    // Widget y grows downwards while the angles run counter-clockwise, hence the minus on the
    // sine.
    return {center_x + (radius - 5) * std::cos(theta), center_y - (radius - 5) * std::sin(theta)};
}

std::optional<std::string> Win95Knob::readout_text() const {
    if (format_str.empty()) return std::nullopt;
    double number = shown_value();
    if (display_variable != nullptr) {
        try {
            // The display parameter replaces the number even while a visual override moves the
            // pointer, so text and pointer can follow different sources.
            number = display_variable->get_double();
        } catch (const ParamReadError&) {
            return std::nullopt;
        }
    }
    return format_readout(format_str, number);
}

int Win95Knob::area_left() const {
    // The member width hides QWidget::width(), so the widget's real width needs the qualified
    // call.
    return (QWidget::width() - width) / 2;
}

// The ring, its lit upper-left half and the face never change: knobs of one size share one
// picture of them, and a redraw adds only the pointer and the texts.
QPixmap Win95Knob::knob_body(double pixel_ratio) const {
    const QString key = QString("zarvo-knob-%1x%2@%3").arg(width).arg(height).arg(pixel_ratio);
    QPixmap body;
    if (QPixmapCache::find(key, &body)) return body;
    // The pixmap is allocated in device pixels; setting the ratio lets the painting below keep
    // using knob coordinates. The ratio is part of the key, so screens of different scale get
    // their own picture.
    body = QPixmap(QSize(width, height) * pixel_ratio);
    body.setDevicePixelRatio(pixel_ratio);
    body.fill(Qt::transparent);
    QPainter p(&body);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(center_x, center_y);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(control_look::shadow, 2));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(control_look::light, 2));
    const QRectF ring(center_x - radius, center_y - radius, 2 * radius, 2 * radius);
    // Qt counts arc angles in sixteenths of a degree: this one starts at 45 degrees and runs 180
    // counter-clockwise, over the top and down the left side.
    p.drawArc(ring, 45 * 16, 180 * 16);
    p.setPen(QPen(control_look::face, 1));
    p.setBrush(control_look::face);
    p.drawEllipse(centre, radius - 2, radius - 2);
    p.end();
    QPixmapCache::insert(key, body);
    return body;
}

void Win95Knob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(area_left(), 0);
    const QPointF centre(center_x, center_y);

    p.drawPixmap(0, 0, knob_body(devicePixelRatioF()));
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, pointer_end());

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setFont(control_look::caption_font());
    control_look::draw_centred_text(p, QString::fromStdString(text), center_x, height + 8);
    if (const auto readout = readout_text()) {
        p.setPen(control_look::readout_navy);
        p.setFont(control_look::readout_font());
        control_look::draw_centred_text(p, QString::fromStdString(*readout), center_x, height + 20);
    }
}

void Win95Knob::on_click(int y) {
    last_y = y;
}

// Upward movement counts as positive because y grows downwards. On a 0..1 range, 15 pixels up add
// 15 / 150 = 0.1. The step starts from the parameter's own value, so an active override does not
// leak into what is written.
void Win95Knob::on_drag(int y) {
    const int dy = last_y - y;
    last_y = y;
    const double change = dy * (max_val - min_val) / 150.0;
    if (variable == nullptr) return;
    double next = parameter_value() + change;
    if (infinite) {
        const double span = max_val - min_val;
        // Without a positive span the loops below could run forever. With 0..1, a step to 1.05
        // wraps to 0.05, while exactly 1 stays as it is.
        if (span > 0) {
            while (next > max_val) next -= span;
            while (next < min_val) next += span;
        }
    } else {
        next = std::clamp(next, std::min(min_val, max_val), std::max(min_val, max_val));
    }
    write_and_command(next);
}

void Win95Knob::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) on_click(static_cast<int>(event->position().y()));
}

void Win95Knob::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // A move event reports no single button, so the set of held buttons is tested instead.
    if (event->buttons() & Qt::LeftButton) on_drag(static_cast<int>(event->position().y()));
}

}  // namespace zarvo
