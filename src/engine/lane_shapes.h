// The operator shapes of one operator across the voice lanes of a pass: each lane keeps its own
// plan (two shapes and their cross-fade weights), and a sample evaluates every shape that some
// lane weights, in all lanes at once, and picks per lane. A lane gets exactly the bits its voice
// gets from the planned shape on its own (voice_shapes::operator_shape).
#pragma once

#include <cstdint>
#include <utility>

#include "engine/lane_math.h"
#include "engine/shape_sample.h"
#include "engine/voice_shapes.h"

namespace zarvo::lane_shapes {

inline constexpr int kMaxLanes = 8;

struct OperatorPlans {
    std::int64_t code_a[kMaxLanes] = {}, code_b[kMaxLanes] = {};  // voice_shapes::Shape
    double wa[kMaxLanes] = {}, wb[kMaxLanes] = {};                // 1 − t and t
    double morph[kMaxLanes] = {};  // the morph positions the plans were made for
    // Summary of the lanes in use, refreshed by summarize().
    unsigned uses_a = 0, uses_b = 0;  // one bit per shape that some lane weights
    bool pulse = false;               // some lane is in the "Pulse" bank
    bool sine_only = true;            // every lane the plain sine
    // Every lane in use has one plan kind (the same shapes, the same weights exactly 0 or 1):
    // its function for the lanes, by width index; null otherwise.
    voice_shapes::LaneShapeFn uniform[3] = {};
    voice_shapes::LaneShapeFn fn[kMaxLanes][3] = {};

    void set(int lane, const voice_shapes::ShapePlan& plan, double morph_position) {
        code_a[lane] = static_cast<std::int64_t>(plan.a);
        code_b[lane] = static_cast<std::int64_t>(plan.b);
        wa[lane] = plan.wa;
        wb[lane] = plan.wb;
        morph[lane] = morph_position;
        for (int w = 0; w < 3; ++w) fn[lane][w] = plan.lanes[w];
    }

    void summarize(int count) {
        uses_a = uses_b = 0;
        pulse = false;
        sine_only = true;
        for (int l = 0; l < count; ++l) {
            const auto a = static_cast<voice_shapes::Shape>(code_a[l]);
            // The plan's weights say which of its shapes are computed: t = 0 A alone, 1 B alone.
            if (wb[l] != 1.0) uses_a |= 1u << code_a[l];
            if (wb[l] != 0.0) uses_b |= 1u << code_b[l];
            pulse = pulse || voice_shapes::is_pulse(a);
            sine_only = sine_only && a == voice_shapes::Shape::basic_sine && wb[l] == 0.0;
        }
        bool same = true;
        for (int l = 1; l < count; ++l) same = same && fn[l][0] == fn[0][0];
        for (int w = 0; w < 3; ++w) uniform[w] = same ? fn[0][w] : nullptr;
    }
};

template <voice_shapes::Shape S, class V, class M>
[[gnu::always_inline]] inline void pick_one(voice_shapes::ShapeSample<V>& sample, unsigned uses,
                                            M code, V& v) {
    constexpr unsigned bit = 1u << static_cast<int>(S);
    if (!(uses & bit)) return;
    const V x = sample.template eval<S>();
    v = uses == bit ? x : (code == static_cast<std::int64_t>(S) ? x : v);
}

// Every operator shape in `uses`, each lane taking the one its code names.
template <class V, class M, std::size_t... S>
[[gnu::always_inline]] inline V pick_shapes(voice_shapes::ShapeSample<V>& sample, unsigned uses,
                                            M code, std::index_sequence<S...>) {
    V v{};
    (pick_one<static_cast<voice_shapes::Shape>(S)>(sample, uses, code, v), ...);
    return v;
}

// One sample of the planned shapes, before folding, as voice_shapes::unfolded_shape per lane.
// Compiled once per instruction set in lane_shapes.cpp (planned_shapes below), so the sixteen
// algorithm kernels share it instead of each inlining every shape.
template <class V>
[[gnu::always_inline]] inline V planned_shape(const OperatorPlans& s, V phase, V frequency,
                                              double sr) {
    using lane_math::load;
    using M = lane_math::mask_of<V>;
    using Shapes = std::make_index_sequence<voice_shapes::kNumOperatorShapes>;
    voice_shapes::ShapeSample<V> sample(phase, frequency, sr);
    const M code_a = load<M>(s.code_a);
    V v;
    if (s.uses_b == 0) {
        v = pick_shapes(sample, s.uses_a, code_a, Shapes{});
    } else if (s.uses_a == 0) {
        v = pick_shapes(sample, s.uses_b, load<M>(s.code_b), Shapes{});
    } else {
        const V a = pick_shapes(sample, s.uses_a, code_a, Shapes{});
        const V b = pick_shapes(sample, s.uses_b, load<M>(s.code_b), Shapes{});
        const V wa = load<V>(s.wa), wb = load<V>(s.wb);
        const V both = a * wa + b * wb;
        v = wb == 0.0 ? a : (wb == 1.0 ? b : both);
    }
    if (s.pulse) {
        const M pulse_lanes = (code_a >= static_cast<std::int64_t>(voice_shapes::Shape::pulse50)) &
                              (code_a <= static_cast<std::int64_t>(voice_shapes::Shape::pulse80));
        v = pulse_lanes ? sample.blend_toward_sine(v) : v;
    }
    return v;
}

// planned_shape for W lanes, values through memory: W phases and frequencies in, W values out.
void planned_shapes_2(const OperatorPlans& s, const double* phase, const double* frequency,
                      double sr, double* out);
void planned_shapes_4(const OperatorPlans& s, const double* phase, const double* frequency,
                      double sr, double* out);
void planned_shapes_8(const OperatorPlans& s, const double* phase, const double* frequency,
                      double sr, double* out);

template <int W>
[[gnu::always_inline]] inline void planned_shapes(const OperatorPlans& s, const double* phase,
                                                  const double* frequency, double sr, double* out) {
    if (const auto uniform = s.uniform[lane_math::width_index(W)]) {
        uniform(phase, frequency, s.wa, s.wb, sr, out);
    } else if constexpr (W == 2) {
        planned_shapes_2(s, phase, frequency, sr, out);
    } else if constexpr (W == 4) {
        planned_shapes_4(s, phase, frequency, sr, out);
    } else {
        planned_shapes_8(s, phase, frequency, sr, out);
    }
}

}  // namespace zarvo::lane_shapes
