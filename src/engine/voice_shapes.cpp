#include "engine/voice_shapes.h"

#include "engine/shape_sample.h"

namespace zarvo::voice_shapes {

namespace {

enum class Weighted { a_only, b_only, both };

template <Shape A, Shape B, Weighted W>
double evaluate(const ShapePlan& plan, double phase, double frequency, double sample_rate) {
    ShapeSample<double> sample(phase, frequency, sample_rate);
    double v;
    if constexpr (W == Weighted::a_only) {
        v = sample.template eval<A>();
    } else if constexpr (W == Weighted::b_only) {
        v = sample.template eval<B>();
    } else {
        const double a = sample.template eval<A>();
        const double b = sample.template eval<B>();
        v = a * plan.wa + b * plan.wb;
    }
    if constexpr (is_pulse(A)) v = sample.blend_toward_sine(v);
    return v;
}

// Two LFO samples at once.
template <Shape A, Shape B, Weighted W>
double2 evaluate2(const ShapePlan& plan, double2 phase) {
    ShapeSample<double2> sample(phase, double2{}, 44100.0);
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
    plan.a = A;
    plan.b = B;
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
