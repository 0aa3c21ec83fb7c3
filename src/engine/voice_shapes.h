// Inlined forms of the operator shape (generate_wave_morphed_jit) and the LFO shape
// (generate_lfo_wave_jit) for the voice's sample loop. The segment choice is made once per block
// (a ShapePlan), so the loop only computes the shapes that its cross-fade actually weights: a
// shape with weight exactly 0 would add exactly 0, so skipping it changes nothing. Results agree
// with the reference functions to within a few 1e-16 (fast_sin / fast_tanh); the voice tests
// check this over every bank and segment.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstddef>

#include "engine/basic_wave.h"
#include "engine/fast_math.h"
#include "engine/morph_wave.h"

namespace zarvo::voice_shapes {

inline double clamp_value(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Shape positions clamp like the reference shape functions: a NaN position acts as the lowest.
inline double clamp_position(double v, double hi) { return !(v >= 0.0) ? 0.0 : (v > hi ? hi : v); }

// The shapes a cross-fade can pick, for operators and LFOs alike.
enum class Shape : std::uint8_t {
    // Operator "Classic" bank (band-limited basic waves)
    basic_sine, basic_triangle, basic_sawtooth, basic_square,
    // Operator "Pulse" bank
    pulse50, pulse20, pulse80,
    // Operator "Rectify" and "Irregular" banks
    rect, soft, hard, seg, smooth, asym,
    // LFO chain
    lfo_saw_down, lfo_triangle, lfo_saw_up, lfo_square, lfo_pulse20, lfo_pulse80, lfo_rectified,
    lfo_sine, lfo_irregular, lfo_irregular_smooth,
};

// value = a × wa + b × wb; wb == 0 means b is not computed, wa == 0 means a is not computed.
struct ShapePlan {
    Shape a = Shape::basic_sine;
    Shape b = Shape::basic_sine;
    double wa = 1.0;  // 1 − t
    double wb = 0.0;  // t
    bool pulse_bank = false;  // the "Pulse" bank blends toward a sine above 1000 Hz
};

inline ShapePlan make_plan(Shape a, Shape b, double t, bool pulse_bank = false) {
    return ShapePlan{a, b, 1.0 - t, t, pulse_bank};
}

// Segment of the operator morph position 0..12 (clamped) across the four banks.
inline ShapePlan plan_operator_shape(double morph) {
    const double m = clamp_position(morph, 12.0);
    if (m < 3.0) {
        if (m <= 1.0) return make_plan(Shape::basic_sine, Shape::basic_triangle, m);
        if (m <= 2.0) return make_plan(Shape::basic_triangle, Shape::basic_sawtooth, m - 1.0);
        return make_plan(Shape::basic_sawtooth, Shape::basic_square, m - 2.0);
    }
    if (m < 6.0) {
        const double lm = m - 3.0;
        if (lm <= 1.0) return make_plan(Shape::pulse50, Shape::pulse20, lm, true);
        if (lm <= 2.0) return make_plan(Shape::pulse20, Shape::pulse50, lm - 1.0, true);
        return make_plan(Shape::pulse50, Shape::pulse80, lm - 2.0, true);
    }
    if (m < 9.0) {
        const double lm = m - 6.0;
        if (lm <= 1.0) return make_plan(Shape::rect, Shape::soft, lm);
        if (lm <= 2.0) return make_plan(Shape::soft, Shape::hard, lm - 1.0);
        return make_plan(Shape::hard, Shape::hard, 0.0);
    }
    const double lm = m - 9.0;
    if (lm <= 1.0) return make_plan(Shape::hard, Shape::seg, lm * lm);  // squared fade
    if (lm <= 2.0) return make_plan(Shape::seg, Shape::smooth, lm - 1.0);
    return make_plan(Shape::smooth, Shape::asym, lm - 2.0);
}

// Segment of the LFO shape position 0..8 (clamped).
inline ShapePlan plan_lfo_shape(double shape) {
    const double m = clamp_position(shape, 8.0);
    if (m <= 1.0) return make_plan(Shape::lfo_saw_down, Shape::lfo_triangle, m);
    if (m <= 2.0) return make_plan(Shape::lfo_triangle, Shape::lfo_saw_up, m - 1.0);
    if (m <= 3.0) return make_plan(Shape::lfo_saw_up, Shape::lfo_square, m - 2.0);
    if (m <= 4.0) return make_plan(Shape::lfo_square, Shape::lfo_pulse20, m - 3.0);
    if (m <= 5.0) return make_plan(Shape::lfo_pulse20, Shape::lfo_pulse80, m - 4.0);
    if (m <= 6.0) return make_plan(Shape::lfo_pulse80, Shape::lfo_rectified, m - 5.0);
    if (m <= 7.0) {
        const double t = m - 6.0;
        return make_plan(Shape::lfo_sine, Shape::lfo_irregular, t * t);  // squared fade
    }
    return make_plan(Shape::lfo_irregular, Shape::lfo_irregular_smooth, m - 7.0);
}

// Per-sample inputs shared by the shapes of one evaluation, each computed at most once.
class ShapeSample {
public:
    ShapeSample(double phase, double frequency, double sample_rate)
        : phase_(phase), abs_freq_(std::fabs(frequency)), sample_rate_(sample_rate) {}

    double eval(Shape shape) {
        switch (shape) {
            case Shape::basic_sine: return basic(0);
            case Shape::basic_sawtooth: return basic(1);
            case Shape::basic_square: return basic(2);
            case Shape::basic_triangle: return basic(3);
            case Shape::pulse50: return p() < 0.5 ? 1.0 : -1.0;
            case Shape::pulse20: return p() < 0.2 ? 1.0 : -1.0;
            case Shape::pulse80: return p() < 0.8 ? 1.0 : -1.0;
            case Shape::rect: return 2.0 * std::fabs(s()) - 1.0;
            case Shape::soft: return fast_tanh(3.0 * s());
            case Shape::hard: return s() >= 0.0 ? 1.0 : -1.0;
            case Shape::seg: return seg();
            case Shape::smooth: return fast_tanh(3.0 * seg());
            case Shape::asym: {
                const double v = seg();
                const double sign = v >= 0.0 ? 1.0 : -1.0;
                return sign * std::fmin(1.0, 1.5 * std::fabs(v));
            }
            case Shape::lfo_saw_down: return 1.0 - 2.0 * p();
            case Shape::lfo_saw_up: return 2.0 * p() - 1.0;
            case Shape::lfo_triangle: return p() < 0.5 ? 4.0 * p() - 1.0 : 3.0 - 4.0 * p();
            case Shape::lfo_square: return p() < 0.5 ? 1.0 : -1.0;
            case Shape::lfo_pulse20: return p() < 0.2 ? 1.0 : -1.0;
            case Shape::lfo_pulse80: return p() < 0.8 ? 1.0 : -1.0;
            case Shape::lfo_rectified: return 2.0 * std::fabs(lfo_sine()) - 1.0;
            case Shape::lfo_sine: return lfo_sine();
            case Shape::lfo_irregular: return lfo_irregular();
            case Shape::lfo_irregular_smooth: return fast_tanh(2.5 * lfo_irregular());
        }
        return 0.0;
    }

    double eval(const ShapePlan& plan) {
        double v;
        if (plan.wb == 0.0) {
            v = eval(plan.a);
        } else if (plan.wa == 0.0) {
            v = eval(plan.b);
        } else {
            const double a = eval(plan.a);
            const double b = eval(plan.b);
            v = a * plan.wa + b * plan.wb;
        }
        if (plan.pulse_bank && abs_freq_ > 1000.0) {
            const double blend = std::fmin(1.0, (abs_freq_ - 1000.0) / 7000.0);
            v = v * (1.0 - blend) + sin_phase() * blend;
        }
        return v;
    }

private:
    double p() {
        if (!have_p_) {
            p_ = normalized_phase(phase_);
            have_p_ = true;
        }
        return p_;
    }
    double sin_phase() {
        if (!have_sin_) {
            sin_ = fast_sin(phase_);
            have_sin_ = true;
        }
        return sin_;
    }
    double s() { return sin_phase(); }

    // The band-limited basic shapes by shape code (0 sine, 1 sawtooth, 2 square, 3 triangle).
    double basic(int code) {
        const double a = abs_freq_;
        if (a > 0.45 * sample_rate_) {
            return sin_phase() *
                   std::fmax(0.0, (0.5 * sample_rate_ - a) / (0.05 * sample_rate_));
        }
        double dt = a / sample_rate_;
        if (dt == 0.0) dt = 1e-09;
        switch (code) {
            case 1: return (2.0 * p() - 1.0) - poly_blep_jit(p(), dt);
            case 2: {
                double v = p() < 0.5 ? 1.0 : -1.0;
                double q = p() + 0.5;
                if (q >= 1.0) q -= 1.0;
                v = v + poly_blep_jit(p(), dt) - poly_blep_jit(q, dt);
                return v;
            }
            case 3: {
                const double naive = p() < 0.5 ? 4.0 * p() - 1.0 : 3.0 - 4.0 * p();
                if (a > 1000.0) {
                    const double blend = std::fmin(1.0, (a - 1000.0) / 7000.0);
                    return naive * (1.0 - blend) + sin_phase() * blend;
                }
                return naive;
            }
            default: return sin_phase();
        }
    }

    // The 16-step irregular wave, linearly interpolated and periodic.
    double seg() {
        if (!have_seg_) {
            const double x = p() * 16.0;
            int k = static_cast<int>(x);
            k = k < 0 ? 0 : (k > 15 ? 15 : k);
            const int k2 = (k + 1) & 15;
            const double a = x - k;
            seg_ = IRREGULAR_STEPS[static_cast<std::size_t>(k)] * (1.0 - a) +
                   IRREGULAR_STEPS[static_cast<std::size_t>(k2)] * a;
            have_seg_ = true;
        }
        return seg_;
    }

    // LFO sine of the cycle position: sin(2π × p).
    double lfo_sine() {
        if (!have_lfo_sin_) {
            lfo_sin_ = fast_sin(TWO_PI * p());
            have_lfo_sin_ = true;
        }
        return lfo_sin_;
    }

    // sine + 0.35 sin 3x + 0.2 sin 5x, the harmonics from the exact multiple-angle identities
    // sin 3x = s(3 − 4s²) and sin 5x = s(5 − 20s² + 16s⁴).
    double lfo_irregular() {
        const double sv = lfo_sine();
        const double s2 = sv * sv;
        const double sin3 = sv * (3.0 - 4.0 * s2);
        const double sin5 = sv * (5.0 - 20.0 * s2 + 16.0 * (s2 * s2));
        return sv + 0.35 * sin3 + 0.2 * sin5;
    }

    double phase_;
    double abs_freq_;
    double sample_rate_;
    double p_ = 0.0, sin_ = 0.0, seg_ = 0.0, lfo_sin_ = 0.0;
    bool have_p_ = false, have_sin_ = false, have_seg_ = false, have_lfo_sin_ = false;
};

// One operator sample: the planned shape, then the wave folder above 0.001.
inline double operator_shape(const ShapePlan& plan, double phase, double fold, double frequency,
                             double sample_rate) {
    ShapeSample sample(phase, frequency, sample_rate);
    double v = sample.eval(plan);
    if (fold > 0.001) v = fast_sin(v * (1.0 + 8.0 * fold));
    return v;
}

// One LFO sample of the planned shape (LFO shapes are not band-limited).
inline double lfo_shape(const ShapePlan& plan, double phase) {
    ShapeSample sample(phase, 0.0, 44100.0);
    return sample.eval(plan);
}

}  // namespace zarvo::voice_shapes
