#include "engine/voice_shapes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/basic_wave.h"
#include "engine/morph_wave.h"

namespace zarvo::voice_shapes {

namespace {

// The shapes a cross-fade can pick, for operators and LFOs alike.
enum class Shape : std::uint8_t {
    // Operator "Classic" bank: the band-limited basic waves
    basic_sine,
    basic_triangle,
    basic_sawtooth,
    basic_square,
    // Operator "Pulse" bank
    pulse50,
    pulse20,
    pulse80,
    // Operator "Rectify" and "Irregular" banks
    rect,
    soft,
    hard,
    seg,
    smooth,
    asym,
    // LFO chain
    lfo_saw_down,
    lfo_triangle,
    lfo_saw_up,
    lfo_square,
    lfo_pulse20,
    lfo_pulse80,
    lfo_rectified,
    lfo_sine,
    lfo_irregular,
    lfo_irregular_smooth,
};

constexpr bool is_pulse(Shape s) {
    return s == Shape::pulse50 || s == Shape::pulse20 || s == Shape::pulse80;
}

template <class T>
inline T splat(double v) {
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else {
        return T{v, v};
    }
}

inline double abs_value(double x) {
    return std::fabs(x);
}
inline double2 abs_value(double2 x) {
    return fast_math_detail::from_bits(fast_math_detail::bits(x) & 0x7fffffffffffffffLL);
}

// The inputs that several shapes share (cycle position, sine of the phase, irregular steps),
// each computed on first use. Every evaluation is compiled for fixed shapes, so the compiler
// resolves the "computed yet" flags and keeps only the work those shapes need. T is double, or
// double2 for two LFO samples at once (the operator banks exist for double only).
template <class T>
class ShapeSample {
  public:
    ShapeSample(T phase, double frequency, double sample_rate)
        : phase_(phase), abs_freq_(std::fabs(frequency)), sample_rate_(sample_rate) {}

    template <Shape S>
    T eval() {
        if constexpr (S == Shape::basic_sine)
            return basic(0);
        else if constexpr (S == Shape::basic_sawtooth)
            return basic(1);
        else if constexpr (S == Shape::basic_square)
            return basic(2);
        else if constexpr (S == Shape::basic_triangle)
            return basic(3);
        else if constexpr (S == Shape::pulse50 || S == Shape::lfo_square)
            return pulse(0.5);
        else if constexpr (S == Shape::pulse20 || S == Shape::lfo_pulse20)
            return pulse(0.2);
        else if constexpr (S == Shape::pulse80 || S == Shape::lfo_pulse80)
            return pulse(0.8);
        else if constexpr (S == Shape::rect)
            return 2.0 * std::fabs(sin_phase()) - 1.0;
        else if constexpr (S == Shape::soft)
            return fast_tanh(3.0 * sin_phase());
        else if constexpr (S == Shape::hard)
            return sin_phase() >= 0.0 ? 1.0 : -1.0;
        else if constexpr (S == Shape::seg)
            return seg();
        else if constexpr (S == Shape::smooth)
            return fast_tanh(3.0 * seg());
        else if constexpr (S == Shape::asym) {
            const double v = seg();
            const double sign = v >= 0.0 ? 1.0 : -1.0;
            return sign * std::min(1.0, 1.5 * std::fabs(v));
        } else if constexpr (S == Shape::lfo_saw_down)
            return 1.0 - 2.0 * p();
        else if constexpr (S == Shape::lfo_saw_up)
            return 2.0 * p() - 1.0;
        else if constexpr (S == Shape::lfo_triangle) {
            return p() < 0.5 ? T(4.0 * p() - 1.0) : T(3.0 - 4.0 * p());
        } else if constexpr (S == Shape::lfo_rectified)
            return 2.0 * abs_value(lfo_sine()) - 1.0;
        else if constexpr (S == Shape::lfo_sine)
            return lfo_sine();
        else if constexpr (S == Shape::lfo_irregular)
            return lfo_irregular();
        else if constexpr (S == Shape::lfo_irregular_smooth)
            return fast_tanh(2.5 * lfo_irregular());
    }

    // Above 1000 Hz the "Pulse" bank turns into a sine, fully from 8000 Hz up.
    double blend_toward_sine(double v) {
        if (abs_freq_ > 1000.0) {
            const double blend = std::min(1.0, (abs_freq_ - 1000.0) / 7000.0);
            v = v * (1.0 - blend) + sin_phase() * blend;
        }
        return v;
    }

  private:
    T p() {
        if (!have_p_) {
            p_ = cycle_position(phase_);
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

    T pulse(double duty) { return p() < duty ? splat<T>(1.0) : splat<T>(-1.0); }

    // The band-limited basic shapes by shape code (0 sine, 1 sawtooth, 2 square, 3 triangle).
    double basic(int code) {
        const double a = abs_freq_;
        if (a > 0.45 * sample_rate_) {
            return sin_phase() * std::max(0.0, (0.5 * sample_rate_ - a) / (0.05 * sample_rate_));
        }
        double dt = a / sample_rate_;
        if (dt == 0.0) dt = 1e-09;
        switch (code) {
            case 1:
                return (2.0 * p() - 1.0) - poly_blep_jit(p(), dt);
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
                    const double blend = std::min(1.0, (a - 1000.0) / 7000.0);
                    return naive * (1.0 - blend) + sin_phase() * blend;
                }
                return naive;
            }
            default:
                return sin_phase();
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
    T lfo_sine() {
        if (!have_lfo_sin_) {
            lfo_sin_ = fast_sin(TWO_PI * p());
            have_lfo_sin_ = true;
        }
        return lfo_sin_;
    }

    // sine + 0.35 sin 3x + 0.2 sin 5x, the harmonics from the exact multiple-angle identities
    // sin 3x = s(3 − 4s²) and sin 5x = s(5 − 20s² + 16s⁴).
    T lfo_irregular() {
        const T sv = lfo_sine();
        const T s2 = sv * sv;
        const T sin3 = sv * (3.0 - 4.0 * s2);
        const T sin5 = sv * (5.0 - 20.0 * s2 + 16.0 * (s2 * s2));
        return sv + 0.35 * sin3 + 0.2 * sin5;
    }

    T phase_;
    double abs_freq_;
    double sample_rate_;
    T p_{}, lfo_sin_{};
    double sin_ = 0.0, seg_ = 0.0;
    bool have_p_ = false, have_sin_ = false, have_seg_ = false, have_lfo_sin_ = false;
};

enum class Weighted { a_only, b_only, both };

template <Shape A, Shape B, Weighted W>
double evaluate(const ShapePlan& plan, double phase, double frequency, double sample_rate) {
    ShapeSample<double> sample(phase, frequency, sample_rate);
    double v;
    if constexpr (W == Weighted::a_only) {
        v = sample.eval<A>();
    } else if constexpr (W == Weighted::b_only) {
        v = sample.eval<B>();
    } else {
        const double a = sample.eval<A>();
        const double b = sample.eval<B>();
        v = a * plan.wa + b * plan.wb;
    }
    if constexpr (is_pulse(A)) v = sample.blend_toward_sine(v);
    return v;
}

// Two LFO samples at once.
template <Shape A, Shape B, Weighted W>
double2 evaluate2(const ShapePlan& plan, double2 phase) {
    ShapeSample<double2> sample(phase, 0.0, 44100.0);
    if constexpr (W == Weighted::a_only) {
        return sample.template eval<A>();
    } else if constexpr (W == Weighted::b_only) {
        return sample.template eval<B>();
    } else {
        const double2 a = sample.template eval<A>();
        const double2 b = sample.template eval<B>();
        return a * plan.wa + b * plan.wb;
    }
}

// A × (1 − t) + B × t; a shape whose weight is exactly 0 is not computed (it would add 0).
template <Shape A, Shape B>
ShapePlan make_plan(double t) {
    ShapePlan plan;
    plan.wa = 1.0 - t;
    plan.wb = t;
    constexpr bool lfo = A >= Shape::lfo_saw_down;
    if (t == 0.0) {
        plan.fn = &evaluate<A, B, Weighted::a_only>;
        if constexpr (lfo) plan.fn2 = &evaluate2<A, B, Weighted::a_only>;
        plan.pure_sine = A == Shape::basic_sine;
    } else if (t == 1.0) {
        plan.fn = &evaluate<A, B, Weighted::b_only>;
        if constexpr (lfo) plan.fn2 = &evaluate2<A, B, Weighted::b_only>;
    } else {
        plan.fn = &evaluate<A, B, Weighted::both>;
        if constexpr (lfo) plan.fn2 = &evaluate2<A, B, Weighted::both>;
    }
    return plan;
}

}  // namespace

ShapePlan plan_operator_shape(double morph) {
    const double m = clamp_position(morph, 12.0);
    if (m < 3.0) {  // "Classic"
        if (m <= 1.0) return make_plan<Shape::basic_sine, Shape::basic_triangle>(m);
        if (m <= 2.0) return make_plan<Shape::basic_triangle, Shape::basic_sawtooth>(m - 1.0);
        return make_plan<Shape::basic_sawtooth, Shape::basic_square>(m - 2.0);
    }
    if (m < 6.0) {  // "Pulse"
        const double lm = m - 3.0;
        if (lm <= 1.0) return make_plan<Shape::pulse50, Shape::pulse20>(lm);
        if (lm <= 2.0) return make_plan<Shape::pulse20, Shape::pulse50>(lm - 1.0);
        return make_plan<Shape::pulse50, Shape::pulse80>(lm - 2.0);
    }
    if (m < 9.0) {  // "Rectify"
        const double lm = m - 6.0;
        if (lm <= 1.0) return make_plan<Shape::rect, Shape::soft>(lm);
        if (lm <= 2.0) return make_plan<Shape::soft, Shape::hard>(lm - 1.0);
        return make_plan<Shape::hard, Shape::hard>(0.0);
    }
    const double lm = m - 9.0;                                          // "Irregular"
    if (lm <= 1.0) return make_plan<Shape::hard, Shape::seg>(lm * lm);  // squared fade
    if (lm <= 2.0) return make_plan<Shape::seg, Shape::smooth>(lm - 1.0);
    return make_plan<Shape::smooth, Shape::asym>(lm - 2.0);
}

ShapePlan plan_lfo_shape(double shape) {
    const double m = clamp_position(shape, 8.0);
    if (m <= 1.0) return make_plan<Shape::lfo_saw_down, Shape::lfo_triangle>(m);
    if (m <= 2.0) return make_plan<Shape::lfo_triangle, Shape::lfo_saw_up>(m - 1.0);
    if (m <= 3.0) return make_plan<Shape::lfo_saw_up, Shape::lfo_square>(m - 2.0);
    if (m <= 4.0) return make_plan<Shape::lfo_square, Shape::lfo_pulse20>(m - 3.0);
    if (m <= 5.0) return make_plan<Shape::lfo_pulse20, Shape::lfo_pulse80>(m - 4.0);
    if (m <= 6.0) return make_plan<Shape::lfo_pulse80, Shape::lfo_rectified>(m - 5.0);
    if (m <= 7.0) {
        const double t = m - 6.0;
        return make_plan<Shape::lfo_sine, Shape::lfo_irregular>(t * t);  // squared fade
    }
    return make_plan<Shape::lfo_irregular, Shape::lfo_irregular_smooth>(m - 7.0);
}

}  // namespace zarvo::voice_shapes
