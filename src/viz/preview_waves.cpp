/*
 * Samples morphing waveforms point by point. The shape position is clamped once per picture, each
 * point's phase is wrapped to one cycle, and a shape function blends the two neighbouring
 * waveforms for that position. Oscillator points then pass through the wave folder, LFO points
 * through the quantiser. The only state is a noise table built on first use.
 */
#include "viz/preview_waves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zarvo {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Wraps negative phases upward too: -0.25 becomes 0.75.
double frac(double x) {
    return x - std::floor(x);
}
double lerp(double a, double b, double x) {
    return a * (1.0 - x) + b * x;
}
double pulse(double t, double duty) {
    return t < duty ? 1.0 : -1.0;
}
double triangle(double t) {
    return t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
}

// Knots of the stepped-noise picture: seventeen so that the last segment ends on its own knot
// instead of wrapping back to the first. Stored as 32-bit floats, like the engine's table.
const std::array<double, 17>& noise_knots() {
    static const std::array<double, 17> knots = [] {
        std::array<double, 17> k{};
        for (int i = 0; i < 17; ++i) k[i] = static_cast<float>(deterministic_noise(i));
        return k;
    }();
    return knots;
}

// Expects m in 0..12 and t as a cycle fraction. The whole part of m picks a pair of waveforms and
// the rest is the blend weight: m = 3.25 at t = 0.3 mixes the square's 1 with the narrow pulse's
// -1 as 0.75 - 0.25 = 0.5.
double oscillator_shape(double m, double t) {
    // The sine only where a row uses it: the previews are drawn 25 times a second.
    auto sine_at = [t] { return std::sin(two_pi * t); };
    // Each range includes its upper end: a position exactly on a boundary takes the lower row.
    if (m <= 3.0) {
        const double tri = triangle(t), saw = 2.0 * t - 1.0;
        if (m <= 1.0) return lerp(sine_at(), tri, m);
        if (m <= 2.0) return lerp(tri, saw, m - 1.0);
        return lerp(saw, pulse(t, 0.5), m - 2.0);
    }
    if (m <= 6.0) {
        const double sq = pulse(t, 0.5);
        if (m <= 4.0) return lerp(sq, pulse(t, 0.2), m - 3.0);
        if (m <= 5.0) return lerp(pulse(t, 0.2), sq, m - 4.0);
        return lerp(sq, pulse(t, 0.8), m - 5.0);
    }
    if (m <= 9.0) {
        const double sine = sine_at();
        const double hard = sine >= 0.0 ? 1.0 : -1.0;
        // From 8 to 9 the hard square stands unblended, so this returns before paying for the
        // tanh.
        if (m > 8.0) return hard;
        const double soft = std::tanh(3.0 * sine);
        if (m <= 7.0) return lerp(2.0 * std::fabs(sine) - 1.0, soft, m - 6.0);
        return lerp(soft, hard, m - 7.0);
    }
    const auto& knots = noise_knots();
    const double pos = 16.0 * t;
    // Rounding in frac can turn a tiny negative phase into exactly 1.0, giving pos = 16. The clamp
    // then keeps s at 15 with weight 1, which lands on the last knot instead of reading past it.
    const int s = std::clamp(static_cast<int>(std::floor(pos)), 0, 15);
    const double seg = lerp(knots[s], knots[s + 1], pos - s);
    if (m <= 10.0) return lerp(sine_at(), seg, m - 9.0);
    const double smooth = std::tanh(3.0 * seg);
    if (m <= 11.0) return lerp(seg, smooth, m - 10.0);
    const double sign = seg > 0.0 ? 1.0 : (seg < 0.0 ? -1.0 : 0.0);
    // Gain of 1.5 with a hard limit: 0.5 becomes 0.75, and magnitudes from 2/3 up become 1.
    const double asym = sign * std::min(1.0, 1.5 * std::fabs(seg));
    return lerp(smooth, asym, m - 11.0);
}

double lfo_shape(double m, double t) {
    if (m <= 3.0) {
        const double saw_up = 2.0 * t - 1.0;
        if (m <= 1.0) return lerp(1.0 - 2.0 * t, triangle(t), m);
        if (m <= 2.0) return lerp(triangle(t), saw_up, m - 1.0);
        return lerp(saw_up, pulse(t, 0.5), m - 2.0);
    }
    if (m <= 4.0) return lerp(pulse(t, 0.5), pulse(t, 0.2), m - 3.0);
    if (m <= 5.0) return lerp(pulse(t, 0.2), pulse(t, 0.8), m - 4.0);
    const double sine = std::sin(two_pi * t);
    if (m <= 6.0) return lerp(pulse(t, 0.8), 2.0 * std::fabs(sine) - 1.0, m - 5.0);
    // Third and fifth harmonics bend the sine: at t = 0.25 the sum is 1 - 0.35 + 0.2 = 0.85.
    const double b = sine + 0.35 * std::sin(3.0 * two_pi * t) + 0.2 * std::sin(5.0 * two_pi * t);
    // The irregular blend grows with the square of the position.
    if (m <= 7.0) return lerp(sine, b, (m - 6.0) * (m - 6.0));
    return lerp(b, std::tanh(2.5 * b), m - 7.0);
}

double quantized(double v, double quantize) {
    if (!(quantize > 0.001)) return v;
    const double q = 2.0 + (1.0 - quantize) * 30.0;
    return std::floor(v * q) / q;
}

// A NaN position acts as 0, like the engine's shape functions.
double clamp_position(double pos, double top) {
    return pos >= 0.0 ? std::min(pos, top) : 0.0;
}

}  // namespace

std::vector<double> get_preview_wave(double shape_pos, int n_points, double phase_offset,
                                     double cycles, double fold_amount) {
    std::vector<double> out;
    get_preview_wave(shape_pos, n_points, phase_offset, cycles, fold_amount, out);
    return out;
}

void get_preview_wave(double shape_pos, int n_points, double phase_offset, double cycles,
                      double fold_amount, std::vector<double>& out) {
    const int n = std::max(0, n_points);
    out.resize(static_cast<std::size_t>(n));
    const double m = clamp_position(shape_pos, 12.0);
    for (int k = 0; k < n; ++k) {
        const double t = frac(static_cast<double>(k) / n * cycles + phase_offset);
        out[k] = wave_folder(oscillator_shape(m, t), fold_amount);
    }
}

std::vector<double> get_lfo_preview_wave(double shape_pos, int n_points, double phase_offset,
                                         double cycles, bool align_right, double quantize) {
    std::vector<double> out;
    get_lfo_preview_wave(shape_pos, n_points, phase_offset, cycles, align_right, quantize, out);
    return out;
}

void get_lfo_preview_wave(double shape_pos, int n_points, double phase_offset, double cycles,
                          bool align_right, double quantize, std::vector<double>& out) {
    const int n = std::max(0, n_points);
    out.resize(static_cast<std::size_t>(n));
    const double m = clamp_position(shape_pos, 8.0);
    for (int k = 0; k < n; ++k) {
        double raw;
        if (!align_right) {
            raw = static_cast<double>(k) / n * cycles + phase_offset;
        } else if (k == n - 1 && n > 1) {
            raw = phase_offset;  // the newest point lies exactly on the current phase
        } else {
            // Dividing by n - 1 puts both ends of the span on points: with n = 5, two cycles and
            // offset 0.25, the phases run -1.75, -1.25, -0.75, -0.25, 0.25. A single point has no
            // spacing and takes the oldest phase.
            raw = phase_offset - cycles + (n > 1 ? k * cycles / (n - 1) : 0.0);
        }
        out[k] = quantized(lfo_shape(m, frac(raw)), quantize);
    }
}

double lfo_preview_value(double shape_pos, double phase) {
    // Subtracting a whole cycle leaves the wrapped phase the same but repeats the one-point
    // picture's arithmetic, so both round alike.
    return lfo_shape(clamp_position(shape_pos, 8.0), frac(phase - 1.0));
}

}  // namespace zarvo
