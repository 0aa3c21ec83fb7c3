// The dashboard's sound controls as data: for every control that shapes the sound, its parameter,
// panel, caption, kind, range and named entries, in the order the dashboard builds them. A front
// door without the dashboard (the plugin) describes its controls from this table; a test holds
// the real dashboard against it, so the two cannot drift apart.
//
// Left out, since they are no part of the sound: the keyboard's key, scale, octave and Hold, the
// preset bar, the recorder, KILL and the scope zoom buttons.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/parameter.h"

namespace zarvo {

enum class ControlKind {
    knob,      // a knob or fader over a range of numbers
    log_knob,  // a knob that turns through its range logarithmically (the Freq knobs)
    toggle,    // a check box
    choice,    // a list or menu of named entries
};

// One entry of a list or menu.
struct ControlChoice {
    std::string label;  // as the dashboard shows it
    double number;      // the entry as a number: a text parameter's entries count from 0, an
                        // integer parameter's entries are its values, a target is its engine
                        // number
    std::string text;   // what the entry writes to a text parameter; empty for a number
};

// The narrower range a switch gives a knob while it is on (the LFO rate's "Ultra Low", "Low").
struct SwitchedRange {
    std::string_view toggle;  // the switch's parameter
    double min, max;
};

struct SoundControl {
    std::string_view param;  // the parameter it edits, also the preset key
    std::string_view panel;  // caption of the dashboard panel that holds it
    std::string label;       // the control's caption; for a list without one, a name in its spirit
    bool captioned;          // whether the dashboard shows `label` with the control
    ControlKind kind;
    bool integer;     // whole numbers only (a knob on an integer parameter, every choice)
    double min, max;  // the range as built; for a choice its smallest and largest number
    std::optional<SwitchedRange> switched_range;
    std::vector<ControlChoice> choices;  // in the order the dashboard offers them
    double default_number;               // a fresh start's value, as a number of this control

    // The entry with this number or this text; nothing when there is none.
    const ControlChoice* choice_by_number(double number) const;
    const ControlChoice* choice_by_text(std::string_view text) const;
};

// Every sound control, in the order the dashboard builds them (top bar, oscillator panels,
// sidebar, LFO panels).
const std::vector<SoundControl>& sound_controls();
const SoundControl* find_sound_control(std::string_view param);

// A parameter value as the control's number: a toggle 0 or 1, a text choice its entry's number, a
// number itself. Nothing when the value names no entry or reads as no number.
std::optional<double> control_number(const SoundControl& control, const ParamValue& value);
// The value a control writes to its parameter for a number (which the caller has brought into
// range): a boolean, an entry's text, a whole number or a real.
ParamValue control_value(const SoundControl& control, double number);

}  // namespace zarvo
