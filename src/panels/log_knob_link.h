// Keeps a frequency parameter and the hidden linear position of its knob in step: a drag writes
// the position, the position writes the frequency and calls the handler once; a frequency
// written from elsewhere (a preset) moves the knob without calling the handler.
#pragma once

#include <cmath>
#include <functional>

#include "params/parameter.h"

namespace zarvo {

struct LogKnobLink {
    LogKnobLink(Parameter& var, double min_v, double max_v, std::function<void()> cmd);
    LogKnobLink(const LogKnobLink&) = delete;
    LogKnobLink& operator=(const LogKnobLink&) = delete;

    // Knob position of a frequency; 0 for min_v and below (0 Hz and negatives too). No upper
    // clamp: above max_v the position passes 1 and the knob sits at its end stop.
    double position_of(double frequency) const;
    double frequency_at(double position) const {
        return std::exp(log_min + position * (log_max - log_min));
    }
    void update_lin_from_var();
    void update_var_from_lin();

    Parameter& var;
    double min_v, max_v;
    double log_min, log_max;  // natural logarithms of the bounds
    std::function<void()> cmd;
    Parameter linear{"", ParamKind::real, 0.0};  // the knob's own value; never saved
    bool updating = false;                       // set during one synchronising write
};

}  // namespace zarvo
