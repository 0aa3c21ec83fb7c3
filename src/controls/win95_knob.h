// A round knob drawn in the grey bevelled look: outer ring, lit upper-left half, face, pointer,
// caption and readout below. Bounded mode sweeps 270 degrees clockwise through the top; wrap mode
// turns a full circle from 12 o'clock. 150 pixels of vertical drag cover the whole range.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <optional>
#include <utility>

#include "controls/win95_control.h"

namespace zarvo {

class Win95Knob : public Win95Control {
  public:
    Win95Knob(QWidget* parent, int width = 40, int height = 40, double min_val = 0.0,
              double max_val = 1.0, Parameter* variable = nullptr,
              std::function<void()> command = {}, std::string text = "",
              Parameter* display_variable = nullptr, std::string format_str = "{:.2f}",
              bool infinite = false);

    // The knob area in pixels; the widget is height + 28 tall, and at least width wide (wider
    // when the caption or readout needs it, the knob staying centred).
    int width;
    int height;
    Parameter* display_variable;  // when set, the readout shows this parameter's value
    std::string text;             // caption
    bool infinite;                // wrap mode
    int center_x, center_y, radius;
    double angle_start, angle_end, angle_range;  // degrees, counter-clockwise from 3 o'clock
    int last_y = 0;                              // pointer y of the last press or drag event
    // Frequency bounds of a logarithmic knob, whose own range is the position 0..1.
    std::optional<std::pair<double, double>> log_params;

    double value_to_angle(double value) const;
    // Where the pointer ends for the shown value, in knob-area coordinates.
    QPointF pointer_end() const;
    // The readout as drawn; nothing when there is none.
    std::optional<std::string> readout_text() const;
    // Knob-area x of widget x 0: the widget may be wider than the knob area.
    int area_left() const;

    void on_click(int y);
    void on_drag(int y);
    // Call after changing min_val or max_val: the widest readout may change.
    void fit_width();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPixmap knob_body(double pixel_ratio) const;

    Parameter::ListenerId display_listener_ = 0;
};

}  // namespace zarvo
