// The operator shape (as generate_wave_morphed_jit) and the LFO shape (as generate_lfo_wave_jit)
// in the form the voice's sample loop needs. The segment choice is made once per block (a
// ShapePlan) instead of once per sample, and only the shapes that the cross-fade actually weights
// are computed: a shape with weight exactly 0 would add exactly 0, so skipping it changes nothing.
// Results agree with those functions to within a few 1e-16 (fast_sin / fast_tanh); the voice tests
// check this over every bank and segment.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/fast_math.h"
#include "engine/lane_math.h"

namespace zarvo::voice_shapes {

// (phase / 2π) reduced with a floor modulo into [0, 1), exactly as normalized_phase: a phase a
// hair below a whole cycle, which rounds up to 1.0, counts as the cycle start. For one value or
// one value per lane.
template <class T>
[[gnu::always_inline]] inline T cycle_position(T phase) {
    const T cycles = phase / (2.0 * 3.14159265358979323846);
    const T p = cycles - lane_math::floor_of(cycles);
    return p < 1.0 ? p : T{};
}

// An LFO value stepped by the quantizer: `steps` levels per unit.
template <class T>
[[gnu::always_inline]] inline T quantized(T x, double steps) {
    return lane_math::floor_of(T(x * steps)) / steps;
}

// Shape positions clamp like the reference shape functions: a NaN position acts as the lowest.
inline double clamp_position(double v, double hi) {
    return !(v >= 0.0) ? 0.0 : (v > hi ? hi : v);
}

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

inline constexpr int kNumOperatorShapes = static_cast<int>(Shape::asym) + 1;

constexpr bool is_pulse(Shape s) {
    return s == Shape::pulse50 || s == Shape::pulse20 || s == Shape::pulse80;
}

struct ShapePlan;

// Evaluates a plan's cross-fade at one phase, before folding; frequency and sample rate serve the
// anti-aliasing decisions of the operator banks (LFO shapes ignore them).
using ShapeFn = double (*)(const ShapePlan& plan, double phase, double frequency,
                           double sample_rate);
// An operator plan over W voice lanes (W by the width index): phases, frequencies and the
// cross-fade weights of W lanes in, W values out (operator plans only).
using LaneShapeFn = void (*)(const double* phase, const double* frequency, const double* wa,
                             const double* wb, double sample_rate, double* out);
// An LFO plan over count samples (a multiple of the width): the shape of each phase, stepped by
// the quantizer when it is on, times depth (LFO plans only).
using LfoBlockFn = void (*)(const ShapePlan& plan, const double* phase, int count, bool quantize,
                            double steps, double depth, double* out);

// One segment of a shape chain: value = A × wa + B × wb, with wa = 1 − t and wb = t. The function
// is compiled for its two shapes and for which of them carry weight: with t exactly 0 (or 1)
// only A (or B) is computed.
struct ShapePlan {
    ShapeFn fn = nullptr;
    double wa = 1.0;         // 1 − t
    double wb = 0.0;         // t
    bool pure_sine = false;  // the basic sine alone: the loop's inlined fast path
    Shape a = Shape::basic_sine, b = Shape::basic_sine;  // the two shapes, for the voice lanes
    LaneShapeFn lanes[3] = {};                           // by width index: 2, 4, 8 lanes
    LfoBlockFn lfo_block[3] = {};                        // by width index: 2, 4, 8 samples per step
};

// Segment of the operator morph position 0..12 (clamped; NaN acts as 0) across the four banks.
ShapePlan plan_operator_shape(double morph);

// Segment of the LFO shape position 0..8 (clamped; NaN acts as 0).
ShapePlan plan_lfo_shape(double shape);

// The near-Nyquist fade of the plain sine and of the "Classic" bank: above 0.45 of the sample
// rate the shape becomes a sine that fades out linearly, silent from half the sample rate up.
// For one value (T = double) or one value per lane (T a vector); abs_freq is |frequency|.
template <class T>
[[gnu::always_inline]] inline auto near_nyquist(T abs_freq, double sample_rate) {
    return abs_freq > 0.45 * sample_rate;
}

template <class T>
[[gnu::always_inline]] inline T nyquist_faded(T sine, T abs_freq, double sample_rate) {
    return sine * lane_math::max_of(0.0, (0.5 * sample_rate - abs_freq) / (0.05 * sample_rate));
}

// The plain sine with its fade wherever it applies.
template <class T>
[[gnu::always_inline]] inline T fade_near_nyquist(T sine, T abs_freq, double sample_rate) {
    const auto near = near_nyquist(abs_freq, sample_rate);
    if (!lane_math::any(near)) return sine;
    return near ? nyquist_faded(sine, abs_freq, sample_rate) : sine;
}

// One operator sample before folding. The plain sine, the most common operator, is computed right
// here, from `phase_sine` = sin(phase), which the caller has taken already.
[[gnu::always_inline]] inline double unfolded_shape(const ShapePlan& plan, double phase,
                                                    double phase_sine, double frequency,
                                                    double sample_rate) {
    if (!plan.pure_sine) return plan.fn(plan, phase, frequency, sample_rate);
    return fade_near_nyquist(phase_sine, std::fabs(frequency), sample_rate);
}

// The wave folder, sin(v · (1 + 8 · fold)), above 0.001, for one value or one value per lane.
// Every shape stays within ±3 and the fold within 0..1, so the folder's argument stays far
// inside the sine's reduction range (a non-finite value stays non-finite either way).
template <class T>
[[gnu::always_inline]] inline auto folds(T fold) {
    return fold > 0.001;
}

template <class T>
[[gnu::always_inline]] inline T folded(T v, T fold) {
    return fast_math_detail::reduced_sin(v * (1.0 + 8.0 * fold));
}

template <class T>
[[gnu::always_inline]] inline T fold_shape(T v, T fold) {
    const auto on = folds(fold);
    if (!lane_math::any(on)) return v;
    return on ? folded(v, fold) : v;
}

// Two operators' folds at once where both fold (the same bits as one at a time).
[[gnu::always_inline]] inline void fold_shapes(double& v1, double fold1, double& v2, double fold2) {
    if (folds(fold1) && folds(fold2)) {
        const double2 s = folded(double2{v1, v2}, double2{fold1, fold2});
        v1 = s[0];
        v2 = s[1];
    } else {
        v1 = fold_shape(v1, fold1);
        v2 = fold_shape(v2, fold2);
    }
}

// One operator sample: the planned shape, then the wave folder.
[[gnu::always_inline]] inline double operator_shape(const ShapePlan& plan, double phase,
                                                    double phase_sine, double fold,
                                                    double frequency, double sample_rate) {
    return fold_shape(unfolded_shape(plan, phase, phase_sine, frequency, sample_rate), fold);
}

[[gnu::always_inline]] inline double operator_shape(const ShapePlan& plan, double phase,
                                                    double fold, double frequency,
                                                    double sample_rate) {
    return operator_shape(plan, phase, plan.pure_sine ? fast_sin(phase) : 0.0, fold, frequency,
                          sample_rate);
}

// sin(phase) of each operator whose plan is the plain sine, two in one register where two need
// it (the same bits as one at a time); entries of other operators are left as they are.
[[gnu::always_inline]] inline void plain_sines(const ShapePlan* plans, double phase1, double phase2,
                                               double phase3, double* sines) {
    const bool pure1 = plans[0].pure_sine, pure2 = plans[1].pure_sine;
    if (pure1 && pure2 && std::fabs(phase1) <= fast_math_detail::kReduceLimit &&
        std::fabs(phase2) <= fast_math_detail::kReduceLimit) {
        const double2 s = fast_math_detail::reduced_sin(double2{phase1, phase2});
        sines[0] = s[0];
        sines[1] = s[1];
    } else {
        if (pure1) sines[0] = fast_sin(phase1);
        if (pure2) sines[1] = fast_sin(phase2);
    }
    if (plans[2].pure_sine) sines[2] = fast_sin(phase3);
}

// One LFO sample of the planned shape (LFO shapes are not band-limited).
inline double lfo_shape(const ShapePlan& plan, double phase) {
    return plan.fn(plan, phase, 0.0, 44100.0);
}

}  // namespace zarvo::voice_shapes
