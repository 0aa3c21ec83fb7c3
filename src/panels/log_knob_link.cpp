/*
 * Maps a frequency range onto a knob travel of 0 to 1 by logarithm, so equal turns multiply the
 * frequency by equal factors: between 20 and 20000 Hz, position 0.5 is about 632 Hz. The two
 * update methods mirror each other and share the `updating` flag, which makes a nested call return
 * at once while a write is under way.
 */
#include "panels/log_knob_link.h"

#include <exception>

namespace zarvo {

// Both bounds must be above 0 and differ, or the logarithms and the division in position_of have
// no usable result.
LogKnobLink::LogKnobLink(Parameter& v, double lo, double hi, std::function<void()> command)
    : var(v),
      min_v(lo),
      max_v(hi),
      log_min(std::log(lo)),
      log_max(std::log(hi)),
      cmd(std::move(command)) {}

double LogKnobLink::position_of(double frequency) const {
    if (!(frequency > min_v)) frequency = min_v;  // also 0, negatives and NaN
    return (std::log(frequency) - log_min) / (log_max - log_min);
}

void LogKnobLink::update_lin_from_var() {
    if (updating) return;
    try {
        const double position = position_of(var.get_double());
        updating = true;
        linear.set(position);
    } catch (const std::exception&) {
        // A frequency that reads as no number leaves the knob where it is.
    }
    updating = false;
}

void LogKnobLink::update_var_from_lin() {
    if (updating) return;
    try {
        const double frequency = frequency_at(linear.get_double());
        updating = true;
        var.set(frequency);
        if (cmd) cmd();
    } catch (const std::exception&) {
    }
    // Also reached after a caught exception, so a failed write doesn't leave the link blocked.
    updating = false;
}

}  // namespace zarvo
