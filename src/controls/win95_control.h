// What a knob and a fader share: a range, the bound parameter, the handler called after a user
// change, the readout pattern, the live-modulation override and the musician's shortcuts (mouse
// wheel, double-click to the default). Drawing and dragging are the subclasses' own.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "params/parameter.h"

namespace zarvo {

class Win95Control : public QWidget {
  public:
    ~Win95Control() override;

    double min_val = 0.0;
    double max_val = 1.0;
    Parameter* variable = nullptr;  // none: shows min_val and ignores the mouse
    std::function<void()> command;  // called after every user change that wrote the parameter
    std::string format_str;         // readout pattern; empty: no readout (knobs only)
    std::optional<double> visual_override;  // shown in place of the parameter's value
    // Where a double-click returns the parameter; none: double-click does nothing.
    std::optional<double> default_value;

    // Stores and redraws only when the value differs from the stored one (none equals none).
    void set_visual_override(std::optional<double> value);
    void update_from_var() { draw(); }
    // Repaints everything from the fields.
    void draw();
    // How many times draw has run: redraws are asked for, not counted by the toolkit.
    int draw_count() const { return draw_count_; }

  protected:
    Win95Control(QWidget* parent, double min_v, double max_v, Parameter* var,
                 std::function<void()> cmd, std::string format);

    // The value a drawing shows: the override, else the parameter's value, else min_val (also
    // when the parameter holds something that reads as no number).
    double shown_value() const;
    // The parameter's own value (never the override); min_val when it cannot be read.
    double parameter_value() const;
    // Writes the parameter, then calls the handler.
    void write_and_command(double value);

    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    Parameter::ListenerId listener_ = 0;
    int draw_count_ = 0;
    int wheel_remainder_ = 0;  // eighths of a degree not yet turned into a step
};

}  // namespace zarvo
