// LFO shape chain over a shape position 0..8 (ramps, triangle, square, pulses, rectified sine,
// sine, irregular and smoothed irregular). Not band-limited: frequency and rate are ignored.
// Inline: the renderer evaluates it for two LFOs at every sample.
#pragma once

#include <cmath>

#include "engine/basic_wave.h"

namespace zarvo {

namespace detail {

inline double lfo_pulse(double p, double duty) {
    return p < duty ? 1.0 : -1.0;
}

inline double lfo_triangle(double p) {
    return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
}

// Sine plus odd partials: peaks of ±0.95 at p = 1/12 and 7/12.
inline double lfo_irregular(double p) {
    return std::sin(TWO_PI * p) + 0.35 * std::sin(3.0 * TWO_PI * p) +
           0.2 * std::sin(5.0 * TWO_PI * p);
}

}  // namespace detail

inline double generate_lfo_wave_jit(double phase, double shape_param, double frequency = 0.0,
                                    double sample_rate = 44100.0) {
    (void)frequency;  // LFO shapes are not band-limited
    (void)sample_rate;
    using detail::cross_fade;
    double m = shape_param;
    if (!(m >= 0.0)) {
        m = 0.0;  // also a NaN position: the falling ramp
    } else if (m > 8.0) {
        m = 8.0;
    }
    const double p = normalized_phase(phase);

    auto saw_down = [p] { return 1.0 - 2.0 * p; };
    auto saw_up = [p] { return 2.0 * p - 1.0; };
    auto triangle = [p] { return detail::lfo_triangle(p); };
    auto square = [p] { return detail::lfo_pulse(p, 0.5); };
    auto pulse20 = [p] { return detail::lfo_pulse(p, 0.2); };
    auto pulse80 = [p] { return detail::lfo_pulse(p, 0.8); };
    auto sine = [p] { return std::sin(TWO_PI * p); };
    auto rectified = [p] { return 2.0 * std::fabs(std::sin(TWO_PI * p)) - 1.0; };
    auto irregular = [p] { return detail::lfo_irregular(p); };

    if (m <= 1.0) return cross_fade(saw_down, triangle, m);
    if (m <= 2.0) return cross_fade(triangle, saw_up, m - 1.0);
    if (m <= 3.0) return cross_fade(saw_up, square, m - 2.0);
    if (m <= 4.0) return cross_fade(square, pulse20, m - 3.0);
    if (m <= 5.0) return cross_fade(pulse20, pulse80, m - 4.0);
    if (m <= 6.0) return cross_fade(pulse80, rectified, m - 5.0);
    // Just above 6 the chain jumps from the rectified sine to the plain sine.
    if (m <= 7.0) {
        const double t = m - 6.0;
        return cross_fade(sine, irregular, t * t);
    }
    const double irr = irregular();
    return cross_fade([irr] { return irr; }, [irr] { return std::tanh(2.5 * irr); }, m - 7.0);
}

}  // namespace zarvo
