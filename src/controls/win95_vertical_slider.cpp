/*
 * Draws a vertical fader and sets its parameter from the pointer's absolute height. Press and drag
 * share one path: the y position becomes a value through y_to_val, and the base class writes it
 * and calls the handler. Painting goes the other way, from the shown value through val_to_y to the
 * thumb, so the two conversions must stay inverse to each other inside the track.
 */
#include "controls/win95_vertical_slider.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/control_look.h"
#include "controls/readout_format.h"

namespace zarvo {

Win95VerticalSlider::Win95VerticalSlider(QWidget* parent, int width_px, int height_px, double min_v,
                                         double max_v, Parameter* var, std::function<void()> cmd,
                                         std::string caption, std::string format)
    : Win95Control(parent, min_v, max_v, var, std::move(cmd), std::move(format)),
      width(width_px),
      height(height_px),
      label(std::move(caption)),
      track_x(width_px / 2),
      track_w(4),
      track_y_start(6),
      track_h(height_px - 12),
      track_y_end(6 + height_px - 12) {
    int needed =
        QFontMetrics(control_look::caption_font()).horizontalAdvance(QString::fromStdString(label));
    const QFontMetrics small(control_look::slider_readout_font());
    // Both ends of the range are measured, since either may print wider: for -10..5 it is the
    // lower one.
    for (const double v : {min_val, max_val}) {
        if (const auto s = format_readout(format_str, v))
            needed = std::max(needed, small.horizontalAdvance(QString::fromStdString(*s)));
    }
    setMinimumSize(std::max(width, needed + 2), height + 25);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    draw();
}

// The top of the track is max_val. With a height of 100 the track runs from y 6 to 94, 88 pixels
// long, so 0.5 on a 0..1 range gives 94 - 44 = 50. Clamping the normalised position, not the
// value, also works when min_val is above max_val.
double Win95VerticalSlider::val_to_y(double value) const {
    if (max_val == min_val) return track_y_end;
    const double norm = std::clamp((value - min_val) / (max_val - min_val), 0.0, 1.0);
    return track_y_end - norm * track_h;
}

double Win95VerticalSlider::y_to_val(double y) const {
    // Qt keeps sending moves to the pressed widget after the pointer leaves it, so y may lie far
    // outside the track; clamping holds the value at the end of the range.
    const double clamped = std::clamp(y, double(track_y_start), double(track_y_end));
    const double norm = (track_y_end - clamped) / track_h;
    return min_val + norm * (max_val - min_val);
}

std::string Win95VerticalSlider::readout_text() const {
    return format_readout(format_str, shown_value()).value_or("");
}

int Win95VerticalSlider::area_left() const {
    return (QWidget::width() - width) / 2;
}

void Win95VerticalSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.translate(area_left(), 0);
    const double v = shown_value();
    // An infinite or not-a-number value has no usable position and would give lround no valid
    // result, so the thumb rests at the bottom.
    const int ty = static_cast<int>(std::lround(std::isfinite(v) ? val_to_y(v) : track_y_end));

    p.setPen(control_look::shadow);
    p.drawLine(track_x - 2, track_y_start, track_x - 2, track_y_end);
    p.setPen(control_look::light);
    p.drawLine(track_x + 2, track_y_start, track_x + 2, track_y_end);
    p.drawLine(track_x - 2, track_y_end, track_x + 2, track_y_end);
    p.setPen(Qt::black);
    p.drawLine(track_x, track_y_start, track_x, track_y_end);

    const int x1 = track_x - thumb_w / 2, x2 = track_x + thumb_w / 2;
    const int y1 = ty - thumb_h / 2, y2 = ty + thumb_h / 2;
    p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), control_look::face);
    p.setPen(control_look::light);
    // Light runs up the left edge and along the top, dark down the right edge and along the
    // bottom, which makes the thumb look raised.
    const QPoint lit[] = {{x1, y2}, {x1, y1}, {x2, y1}};
    p.drawPolyline(lit, 3);
    p.setPen(control_look::shadow);
    const QPoint dark[] = {{x2, y1}, {x2, y2}, {x1, y2}};
    p.drawPolyline(dark, 3);
    p.drawLine(x1 + 3, ty, x2 - 3, ty);

    p.setPen(Qt::black);
    if (!label.empty()) {
        p.setFont(control_look::caption_font());
        control_look::draw_centred_text(p, QString::fromStdString(label), width / 2, height + 6);
    }
    p.setFont(control_look::slider_readout_font());
    control_look::draw_centred_text(p, QString::fromStdString(readout_text()), width / 2,
                                    height + 16);
}

void Win95VerticalSlider::on_click(int y) {
    if (variable == nullptr) return;
    // Painting shifts only x by area_left, so the widget's y can be used as track y unchanged.
    write_and_command(y_to_val(y));
}

void Win95VerticalSlider::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) on_click(static_cast<int>(event->position().y()));
}

void Win95VerticalSlider::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() & Qt::LeftButton) on_drag(static_cast<int>(event->position().y()));
}

}  // namespace zarvo
