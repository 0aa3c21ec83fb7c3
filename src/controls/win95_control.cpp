#include "controls/win95_control.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zarvo {

Win95Control::Win95Control(QWidget* parent, double min_v, double max_v, Parameter* var,
                           std::function<void()> cmd, std::string format)
    : QWidget(parent),
      min_val(min_v),
      max_val(max_v),
      variable(var),
      command(std::move(cmd)),
      format_str(std::move(format)) {
    // Clicking a control must leave the keyboard with the instrument.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    if (variable != nullptr) listener_ = variable->add_listener([this] { update_from_var(); });
}

Win95Control::~Win95Control() {
    if (variable != nullptr) variable->remove_listener(listener_);
}

void Win95Control::set_visual_override(std::optional<double> value) {
    if (value == visual_override) return;
    visual_override = value;
    draw();
}

void Win95Control::draw() {
    ++draw_count_;
    update();
}

double Win95Control::parameter_value() const {
    if (variable == nullptr) return min_val;
    try {
        return variable->get_double();
    } catch (const ParamReadError&) {
        return min_val;
    }
}

double Win95Control::shown_value() const {
    if (visual_override) return *visual_override;
    return parameter_value();
}

void Win95Control::write_and_command(double value) {
    if (variable == nullptr) return;
    if (variable->kind() == ParamKind::integer && std::isfinite(value))
        variable->set(static_cast<long long>(value));
    else
        variable->set(value);
    if (command) command();
}

void Win95Control::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (variable == nullptr) return;
    // One notch is 120 eighths of a degree; fine-grained wheels add up to whole notches.
    wheel_remainder_ += event->angleDelta().y();
    const int notches = wheel_remainder_ / 120;
    wheel_remainder_ -= notches * 120;
    if (notches == 0) return;
    // A whole-number parameter (the Fine knobs' cents) turns one unit per notch: a hundredth of
    // their range would be two cents, leaving every odd detune out of the wheel's reach.
    const double step = variable->kind() == ParamKind::integer ? 1.0 : (max_val - min_val) / 100.0;
    const double lo = std::min(min_val, max_val), hi = std::max(min_val, max_val);
    write_and_command(std::clamp(parameter_value() + notches * step, lo, hi));
}

void Win95Control::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !default_value) return;
    write_and_command(*default_value);
}

}  // namespace zarvo
