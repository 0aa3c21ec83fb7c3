// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/voice_shapes.h"

#include "engine/shape_sample.h"

namespace zarvo::voice_shapes {

namespace {

// Turns a position along a chain of shapes into a ShapePlan. The two planners clamp the position
// and pick the segment that holds it; make_plan turns the remaining fraction into weights and
// selects the code compiled for that shape pair and for which of the two carry weight. The plan
// then holds function pointers, so evaluating it needs no further choice of shape. Scalar,
// operator-lane and LFO-block evaluation all run through the same cross_fade, and the
// width-specific functions exist to compile it for their instruction set.
enum class Weighted { a_only, b_only, both };

// The plan's cross-fade, for one value or one value per lane; a_only and b_only compute one
// shape.
template <Shape A, Shape B, Weighted K, class T>
[[gnu::always_inline]] inline T cross_fade(T phase, T frequency, T wa, T wb, double sample_rate) {
    ShapeSample<T> sample(phase, frequency, sample_rate);
    T v;
    // The weights are not applied in the one-shape cases: make_plan picks these only when the
    // remaining weight is exactly 1.
    if constexpr (K == Weighted::a_only) {
        v = sample.template eval<A>();
    } else if constexpr (K == Weighted::b_only) {
        v = sample.template eval<B>();
    } else {
        const T a = sample.template eval<A>();
        const T b = sample.template eval<B>();
        v = a * wa + b * wb;
    }
    // Testing A is enough, because the planners pair a pulse shape only with another pulse shape.
    // The blend acts on the finished mix, also when B alone was computed.
    if constexpr (is_pulse(A)) v = sample.blend_toward_sine(v);
    return v;
}

template <Shape A, Shape B, Weighted K>
double evaluate(const ShapePlan& plan, double phase, double frequency, double sample_rate) {
    return cross_fade<A, B, K>(phase, frequency, plan.wa, plan.wb, sample_rate);
}

// Each lane has its own phase, frequency and weights, but all W lanes share A, B and K. Lanes may
// be grouped only if their plans agree on all three: with a_only or b_only the weight arrays have
// no effect on the result.
template <Shape A, Shape B, Weighted K, int W>
[[gnu::always_inline]] inline void operator_lanes(const double* phase, const double* frequency,
                                                  const double* wa, const double* wb,
                                                  double sample_rate, double* out) {
    using V = typename lane_math::Lanes<W>::V;
    using lane_math::load;
    lane_math::store(out, cross_fade<A, B, K>(load<V>(phase), load<V>(frequency), load<V>(wa),
                                              load<V>(wb), sample_rate));
}

template <Shape A, Shape B, Weighted K, int W>
[[gnu::always_inline]] inline void lfo_samples(const ShapePlan& plan, const double* phase,
                                               int count, bool quantize, double steps, double depth,
                                               double* out) {
    using V = typename lane_math::Lanes<W>::V;
    // Adding a scalar to a zero vector copies it into every lane.
    const V wa = V{} + plan.wa, wb = V{} + plan.wb;
    // Only whole vectors are processed: with W = 4 and count = 10, out[8] and out[9] stay
    // unwritten.
    for (int i = 0; i + W <= count; i += W) {
        V x = cross_fade<A, B, K>(lane_math::load<V>(phase + i), V{}, wa, wb, 44100.0);
        // Quantizing comes before depth, so the levels scale with depth: x = 0.6 with 4 steps
        // floors 2.4 to 2 and gives 0.5, which depth 0.5 makes 0.25. Negative values step
        // downward, -0.1 to -0.25. steps must not be 0 here, since 0 / 0 gives NaN.
        if (quantize) x = quantized(x, steps);
        lane_math::store(out + i, x * depth);
    }
}

// Each compiled once per instruction set.
template <Shape A, Shape B, Weighted K>
void operator_lanes_2(const double* p, const double* f, const double* wa, const double* wb,
                      double sr, double* out) {
    operator_lanes<A, B, K, 2>(p, f, wa, wb, sr, out);
}
template <Shape A, Shape B, Weighted K>
ZARVO_TARGET_AVX2 void operator_lanes_4(const double* p, const double* f, const double* wa,
                                        const double* wb, double sr, double* out) {
    operator_lanes<A, B, K, 4>(p, f, wa, wb, sr, out);
}
template <Shape A, Shape B, Weighted K>
ZARVO_TARGET_AVX512 void operator_lanes_8(const double* p, const double* f, const double* wa,
                                          const double* wb, double sr, double* out) {
    operator_lanes<A, B, K, 8>(p, f, wa, wb, sr, out);
}
template <Shape A, Shape B, Weighted K>
void lfo_samples_2(const ShapePlan& plan, const double* phase, int count, bool quantize,
                   double steps, double depth, double* out) {
    lfo_samples<A, B, K, 2>(plan, phase, count, quantize, steps, depth, out);
}
template <Shape A, Shape B, Weighted K>
ZARVO_TARGET_AVX2 void lfo_samples_4(const ShapePlan& plan, const double* phase, int count,
                                     bool quantize, double steps, double depth, double* out) {
    lfo_samples<A, B, K, 4>(plan, phase, count, quantize, steps, depth, out);
}
template <Shape A, Shape B, Weighted K>
ZARVO_TARGET_AVX512 void lfo_samples_8(const ShapePlan& plan, const double* phase, int count,
                                       bool quantize, double steps, double depth, double* out) {
    lfo_samples<A, B, K, 8>(plan, phase, count, quantize, steps, depth, out);
}

// Stores all three widths without asking the processor; the caller must choose an index whose
// instruction set it supports.
template <Shape A, Shape B, Weighted K>
void set_functions(ShapePlan& plan) {
    plan.fn = &evaluate<A, B, K>;
    // Relies on the enum listing every LFO shape from lfo_saw_down on, after all operator shapes.
    // The table of the other kind stays null, so it must not be called.
    if constexpr (A >= Shape::lfo_saw_down) {
        plan.lfo_block[0] = &lfo_samples_2<A, B, K>;
        plan.lfo_block[1] = &lfo_samples_4<A, B, K>;
        plan.lfo_block[2] = &lfo_samples_8<A, B, K>;
    } else {
        plan.lanes[0] = &operator_lanes_2<A, B, K>;
        plan.lanes[1] = &operator_lanes_4<A, B, K>;
        plan.lanes[2] = &operator_lanes_8<A, B, K>;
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
    // The comparison is exact: even a tiny non-zero t computes both shapes.
    if (t == 0.0) {
        set_functions<A, B, Weighted::a_only>(plan);
        // Set only here because the basic sine appears solely as an A shape, so only morph 0 gives
        // a pure sine plan.
        plan.pure_sine = A == Shape::basic_sine;
    } else if (t == 1.0) {
        set_functions<A, B, Weighted::b_only>(plan);
    } else {
        set_functions<A, B, Weighted::both>(plan);
    }
    return plan;
}

}  // namespace

ShapePlan plan_operator_shape(double morph) {
    const double m = clamp_position(morph, 12.0);
    // Strict bank limits put a whole position such as 3.0 at the start of the next bank, while the
    // <= tests inside a bank end a segment at t = 1, leaving B alone.
    if (m < 3.0) {  // "Classic"
        if (m <= 1.0) return make_plan<Shape::basic_sine, Shape::basic_triangle>(m);
        if (m <= 2.0) return make_plan<Shape::basic_triangle, Shape::basic_sawtooth>(m - 1.0);
        return make_plan<Shape::basic_sawtooth, Shape::basic_square>(m - 2.0);
    }
    if (m < 6.0) {  // "Pulse"
        // For example, morph 4.25 gives lm = 1.25 and t = 0.25: 0.75 of pulse20 plus 0.25 of
        // pulse50.
        const double lm = m - 3.0;
        if (lm <= 1.0) return make_plan<Shape::pulse50, Shape::pulse20>(lm);
        if (lm <= 2.0) return make_plan<Shape::pulse20, Shape::pulse50>(lm - 1.0);
        return make_plan<Shape::pulse50, Shape::pulse80>(lm - 2.0);
    }
    if (m < 9.0) {  // "Rectify"
        const double lm = m - 6.0;
        if (lm <= 1.0) return make_plan<Shape::rect, Shape::soft>(lm);
        if (lm <= 2.0) return make_plan<Shape::soft, Shape::hard>(lm - 1.0);
        // The last third of this bank holds one shape; t = 0 makes it a single evaluation.
        return make_plan<Shape::hard, Shape::hard>(0.0);
    }
    const double lm = m - 9.0;                                          // "Irregular"
    // Squaring keeps the ends at 0 and 1 but brings seg in slowly: lm = 0.5 weights it 0.25.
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
        // Position 6 itself is still lfo_rectified alone; just above it the chain starts afresh
        // from lfo_sine. At 6.5, t * t = 0.25.
        const double t = m - 6.0;
        return make_plan<Shape::lfo_sine, Shape::lfo_irregular>(t * t);  // squared fade
    }
    return make_plan<Shape::lfo_irregular, Shape::lfo_irregular_smooth>(m - 7.0);
}

}  // namespace zarvo::voice_shapes
