// A vertical fader in the grey bevelled look: a sunken track, a raised thumb with a grip line,
// caption and readout below. Absolute: a press jumps the thumb to the pointer, a drag follows it.
#pragma once

#include <optional>
#include <string>

#include "controls/win95_control.h"

namespace zarvo {

class Win95VerticalSlider : public Win95Control {
  public:
    Win95VerticalSlider(QWidget* parent, int width = 24, int height = 100, double min_val = 0.0,
                        double max_val = 1.0, Parameter* variable = nullptr,
                        std::function<void()> command = {}, std::string label = "",
                        std::string format_str = "{:.2f}");

    // The track area in pixels; the widget is height + 25 tall, and at least width wide (wider
    // when the caption or readout needs it, the track staying centred).
    int width;
    int height;
    std::string label;  // caption
    int track_x, track_w, track_y_start, track_h, track_y_end;
    int thumb_w = 18, thumb_h = 10;

    double val_to_y(double value) const;
    double y_to_val(double y) const;
    std::string readout_text() const;  // always drawn; empty when the pattern cannot format
    int area_left() const;

    void on_click(int y);
    void on_drag(int y) { on_click(y); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

}  // namespace zarvo
