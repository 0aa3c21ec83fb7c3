// A plain, literal renderer written from the per-sample rules: modulation stage, routing,
// effective values, the sixteen connections, mixing, phase advance and LFO 3's held values. It
// uses only the public (library-math) shape functions, never the voice's planned shapes or fast
// math, so it judges every fast path: one voice at a time and the voice lanes.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/basic_wave.h"
#include "engine/engine_random.h"
#include "engine/lfo_wave.h"
#include "engine/morph_wave.h"
#include "engine/render_fm_voice.h"

namespace zarvo::literal {

// Modulation sums, one per thing an LFO can move inside the renderer.
enum Sum {
    // The order matters: the renderer reaches an operator's or LFO's entry by adding 0, 1 or 2 to
    // the first of its run, so each run must stay contiguous and in numeric order.
    FREQ1,
    FREQ2,
    FREQ3,
    SHAPE1,
    SHAPE2,
    SHAPE3,
    FM,
    FEEDBACK_SUM,
    MIX,
    GAIN,
    LFO_RATE1,
    LFO_RATE2,
    LFO_RATE3,
    LFO_DEPTH1,
    LFO_DEPTH2,
    LFO_DEPTH3,
    LFO_SHAPE1,
    LFO_SHAPE2,
    PAN1,
    PAN2,
    PAN3,
    LEVEL1,
    LEVEL2,
    LEVEL3,
    FOLD1,
    FOLD2,
    FOLD3,
    NUM_SUMS
};

// An LFO value times scale is added to the sum: target 1 at 0.5 adds 2 to FREQ1, which makes that
// operator's frequency 1 + 2 = 3 times its input.
struct RouteEntry {
    int target;  // modulation target number
    Sum sum;
    double scale;
};

// The routing table, by target number; any other number goes nowhere inside the renderer.
inline constexpr RouteEntry ROUTES[] = {
    {1, FREQ1, 4},       {2, FREQ2, 4},       {15, FREQ3, 4},      {3, SHAPE1, 3},
    {4, SHAPE2, 3},      {16, SHAPE3, 3},     {5, FM, 20},         {34, FEEDBACK_SUM, 0.5},
    {6, MIX, 1},         {7, GAIN, 1},        {9, LFO_RATE1, 4},   {12, LFO_RATE2, 4},
    {19, LFO_RATE3, 4},  {10, LFO_DEPTH1, 1}, {13, LFO_DEPTH2, 1}, {20, LFO_DEPTH3, 1},
    {11, LFO_SHAPE1, 2}, {14, LFO_SHAPE2, 2}, {21, PAN1, 1},       {22, PAN2, 1},
    {23, PAN3, 1},       {24, LEVEL1, 1},     {25, LEVEL2, 1},     {26, LEVEL3, 1},
    {31, FOLD1, 1},      {32, FOLD2, 1},      {33, FOLD3, 1},
};

// Adds rather than assigns, so LFOs aimed at the same target accumulate; an unlisted number leaves
// the sums untouched.
inline void route(int target, double m, double* sums) {
    for (const RouteEntry& r : ROUTES) {
        if (r.target == target) sums[r.sum] += m * r.scale;
    }
}

// The upper bound is 1 unless given. With 0.0 as the first argument of std::max, a NaN comes out
// as 0.
inline double clamp01(double v, double hi = 1.0) {
    return std::min(hi, std::max(0.0, v));
}

// Takes off at most one turn and reports whether it did. A phase exactly at TWO_PI stays, and
// negative phases are not raised.
inline bool wrap(double& phase) {
    if (phase > TWO_PI) {
        phase -= TWO_PI;
        return true;
    }
    return false;
}

// The out array needs room for 2 · num_samples floats. Phases and feedback memories are worked on
// as local copies and written back at the end, while LFO 3's held, smoothed and step values change
// in the state directly.
inline void reference_render(const VoiceRenderInputs& in, VoiceRenderState& st, float* out) {
    const double sr = in.sample_rate;
    const double dt = 1.0 / sr;
    const double freq_in[3] = {in.freq[0], in.freq[1], in.freq[2]};
    const double morph_in[3] = {in.wave_morph[0], in.wave_morph[1], in.wave_morph[2]};
    const double fold_in[3] = {in.fold[0], in.fold[1], in.fold[2]};
    const double amp_in[3] = {in.amp[0], in.amp[1], in.amp[2]};
    const double pan_in[3] = {in.pan[0], in.pan[1], in.pan[2]};
    const float* env[3] = {in.env[0], in.env[1], in.env[2]};
    const double lfo_freq_in[3] = {in.lfo_freq[0], in.lfo_freq[1], in.lfo_freq[2]};
    const double lfo_depth_in[3] = {in.lfo_depth[0], in.lfo_depth[1], in.lfo_depth[2]};
    const double lfo_shape_in[2] = {in.lfo_shape[0], in.lfo_shape[1]};
    const double quantize[2] = {in.lfo_quantize[0], in.lfo_quantize[1]};
    const int targets[3] = {in.lfo_target[0], in.lfo_target[1], in.lfo_target[2]};

    double phase[3] = {st.phase[0], st.phase[1], st.phase[2]};
    double lfo_phase[3] = {st.lfo_phase[0], st.lfo_phase[1], st.lfo_phase[2]};
    double prev_a = st.fb_state[0], prev_b = st.fb_state[1], prev_c = st.fb_state[2];

    // Block-local LFO values.
    double lfo_rate[3] = {lfo_freq_in[0], lfo_freq_in[1], lfo_freq_in[2]};
    // Depth and shape start from the inputs in each block and are recomputed after use, so an LFO
    // that moves another's depth or shape acts one sample later.
    double lfo_depth[3] = {lfo_depth_in[0], lfo_depth_in[1], lfo_depth_in[2]};
    double lfo_shape[2] = {lfo_shape_in[0], lfo_shape_in[1]};
    // Reset for each block, so with feedback the first sample of a block has no LFO 3
    // self-modulation, and splitting the same samples into other blocks can change the result.
    double prev3 = 0.0;
    // Share of the remaining distance covered per sample: tension 0.5 gives 0.0001^0.5 = 0.01,
    // tension 1 gives 0.0001.
    const double alpha = in.lfo3_tension <= 0.0 ? 1.0 : std::pow(0.0001, in.lfo3_tension);

    for (int i = 0; i < in.num_samples; ++i) {
        // Modulation stage.
        double m[3];
        for (int k = 0; k < 2; ++k) {
            double x = generate_lfo_wave_jit(lfo_phase[k], lfo_shape[k]);
            if (quantize[k] > 0.001) {
                // Full quantizing gives 2 steps per unit, 0.5 gives 17. The floor rounds towards
                // minus infinity: at 2 steps 0.7 becomes 0.5 and −0.7 becomes −1.
                const double steps = 2.0 + (1.0 - quantize[k]) * 30.0;
                x = std::floor(x * steps) / steps;
            }
            m[k] = x * lfo_depth[k];
        }
        if (in.lfo3_tension <= 0.001) {
            st.lfo3_smooth_val = st.lfo3_held_val;
        } else {
            st.lfo3_smooth_val += (st.lfo3_held_val - st.lfo3_smooth_val) * alpha;
        }
        const double x3 = st.lfo3_smooth_val;
        // The self-modulation uses the previous value before depth, and the feedback input before
        // routing, not the modulated one below.
        m[2] = x3 * lfo_depth[2] * (1.0 + prev3 * in.feedback_amount * 0.2);
        prev3 = x3;

        double sums[NUM_SUMS] = {};
        for (int k = 0; k < 3; ++k) route(targets[k], m[k], sums);

        for (int k = 0; k < 3; ++k) {
            // Each is rebuilt from the input, so modulation does not pile up over samples. The new
            // rate already drives this sample's phase advance.
            lfo_rate[k] = lfo_freq_in[k] * (1.0 + sums[LFO_RATE1 + k]);
            lfo_depth[k] = std::max(0.0, lfo_depth_in[k] + sums[LFO_DEPTH1 + k]);
        }
        for (int k = 0; k < 2; ++k) {
            lfo_shape[k] = clamp01(lfo_shape_in[k] + sums[LFO_SHAPE1 + k], 8.0);
        }

        // Effective voice values.
        double F[3], M[3], D[3], L[3], P[3];
        for (int n = 0; n < 3; ++n) {
            // The factor may go below zero, since a sum can reach below −1; the phase then runs
            // backwards.
            F[n] = freq_in[n] * (1.0 + sums[FREQ1 + n]);
            M[n] = clamp01(morph_in[n] + sums[SHAPE1 + n], 12.0);
            D[n] = clamp01(fold_in[n] + sums[FOLD1 + n]);
            L[n] = std::max(0.0, amp_in[n] * (1.0 + sums[LEVEL1 + n]));
            P[n] = clamp01(pan_in[n] + sums[PAN1 + n]);
        }
        // The limit was applied to the input, so modulation can lift the amount above it.
        const double fm = std::max(0.0, in.limited_fm_amount + sums[FM]);
        const double g = std::max(0.0, 1.0 + sums[GAIN]);
        const double fb = clamp01(in.feedback_amount + sums[FEEDBACK_SUM]);
        const double mix = clamp01(in.mix_level + sums[MIX]);

        // Connections 4 and 5 never call operator 3, so its phase advances at the frequency set
        // here, without modulation by another operator.
        double inc[3] = {F[0], F[1], F[2]};
        double left = 0.0, right = 0.0;
        // Level and envelope are part of the returned value, so they also set how strongly a
        // modulator acts. The modulated frequency is kept for the phase advance.
        auto op = [&](int n, double f) {
            inc[n] = f;
            return generate_wave_morphed_jit(phase[n], M[n], D[n], f, sr) * L[n] * env[n][i];
        };
        auto hear = [&](double w, double v, int n) {
            left += w * v * (1.0 - P[n]);
            right += w * v * P[n];
        };
        // The two heard operators of a mixing algorithm trade places as the mix level moves.
        const double first = std::min(1.0, 2.0 * (1.0 - mix));
        // At mix 0.25 the first weight is min(1, 1.5) = 1 and the second 0.5; at 0.5 both are 1.
        const double second = std::min(1.0, 2.0 * mix);

        const int alg = in.algorithm >= 0 && in.algorithm <= 14 ? in.algorithm : 15;
        switch (alg) {
            // A chain, operator 3 into 2 into 1; connection 9 also lets operator 3 be heard.
            case 0:
            case 9: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1] * (1.0 + c * fm));
                const double a = op(0, F[0] * (1.0 + b * fm));
                if (alg == 0) {
                    hear(1.0, a, 0);
                } else {
                    hear(0.7 * first, a, 0);
                    hear(0.3 * second, c, 2);
                }
                break;
            }
            // Operators 2 and 3 modulate operator 1 side by side; 12 computes the same as 1, and
            // 13 adds operator 2 to the output.
            case 1:
            case 12:
            case 13: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1]);
                const double a = op(0, F[0] * (1.0 + (b + c) * fm));
                if (alg == 13) {
                    hear(0.6 * first, a, 0);
                    hear(0.4 * second, b, 1);
                } else {
                    hear(1.0, a, 0);
                }
                break;
            }
            case 2: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1] * (1.0 + c * fm));
                const double a = op(0, F[0] * (1.0 + c * fm));
                hear(0.5 * first, a, 0);
                hear(0.5 * second, b, 1);
                break;
            }
            case 3: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1] * (1.0 + c * fm));
                const double a = op(0, F[0] * (1.0 + (b + c) * fm));
                hear(1.0, a, 0);
                break;
            }
            case 4: {
                const double b = op(1, F[1] * (1.0 + prev_b * fb));
                // Stored after use, so the next sample feeds back this one; the feedback is scaled
                // by fb, not by fm.
                prev_b = b;
                const double a = op(0, F[0] * (1.0 + b * fm));
                hear(1.0, a, 0);
                break;
            }
            case 5: {
                const double b = op(1, F[1]);
                const double a = op(0, F[0] * (1.0 + prev_a * fb + b * fm));
                prev_a = a;
                hear(1.0, a, 0);
                break;
            }
            case 6: {
                const double c = op(2, F[2] * (1.0 + prev_c * fb));
                prev_c = c;
                const double b = op(1, F[1] * (1.0 + c * fm));
                const double a = op(0, F[0] * (1.0 + b * fm));
                hear(1.0, a, 0);
                break;
            }
            case 7: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1] * (1.0 + c * fm));
                double a = op(0, F[0] * (1.0 + b * fm + c * 0.4 * fm));
                // Operator 2 also lifts the loudness by up to a quarter: |b| = 0.4 gives a factor
                // of 1.1.
                a = a * (1.0 + 0.25 * std::min(1.0, std::fabs(b)));
                hear(1.0, a, 0);
                break;
            }
            case 8: {
                // Both frequencies are taken before either memory is overwritten, so each operator
                // sees the other's previous sample.
                const double f3 = F[2] * (1.0 + prev_b * fm);
                const double f2 = F[1] * (1.0 + prev_c * fm);
                const double c = op(2, f3);
                prev_c = c;
                const double b = op(1, f2);
                prev_b = b;
                const double a = op(0, F[0] * (1.0 + b * fm));
                hear(1.0, a, 0);
                break;
            }
            case 10: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1]);
                const double a = op(0, F[0] * (1.0 + c * fm));
                hear(0.5 * first, a, 0);
                hear(0.5 * second, b, 1);
                break;
            }
            case 11: {
                const double c = op(2, F[2]);
                // Operator 3 moves the modulation depth itself: c = 0.5 doubles it, −0.5 cancels
                // it and lower values invert it.
                const double index = fm * (1.0 + 2.0 * c);
                const double b = op(1, F[1]);
                const double a = op(0, F[0] * (1.0 + b * index));
                hear(1.0, a, 0);
                break;
            }
            case 14: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1] * (1.0 + c * fm));
                const double a = op(0, F[0]);
                hear(0.5 * first, a, 0);
                hear(0.5 * second, b, 1);
                break;
            }
            default: {
                const double c = op(2, F[2]);
                const double b = op(1, F[1] * (1.0 + prev_b * fb + c * fm));
                prev_b = b;
                const double a = op(0, F[0] * (1.0 + b * fm));
                hear(1.0, a, 0);
                break;
            }
        }

        const double master = in.master_env[i];
        out[2 * i] = static_cast<float>(left * master * g);
        out[2 * i + 1] = static_cast<float>(right * master * g);

        for (int n = 0; n < 3; ++n) {
            phase[n] += TWO_PI * inc[n] * dt;
            lfo_phase[n] += TWO_PI * lfo_rate[n] * dt;
            wrap(phase[n]);
        }
        wrap(lfo_phase[0]);
        wrap(lfo_phase[1]);
        if (wrap(lfo_phase[2])) {
            if (in.lfo3_loop_enabled) {
                const long long n = std::max(1LL, in.lfo3_loop_steps);
                // The second remainder keeps the index in 0 to n − 1 even from a negative start:
                // −3 with n = 4 gives (−2 + 4) % 4 = 2.
                st.lfo3_step_index = ((st.lfo3_step_index + 1) % n + n) % n;
                st.lfo3_held_val =
                    deterministic_noise(st.lfo3_step_index + in.lfo3_loop_seed, in.lfo3_unipolar);
            } else {
                // Each such wrap consumes a draw from the engine's shared generator, so matching
                // another renderer needs the same seed and the same order of draws.
                st.lfo3_held_val = in.lfo3_unipolar ? engine_random_uniform(0.0, 1.0)
                                                    : engine_random_uniform(-1.0, 1.0);
            }
        }
    }

    st.phase[0] = phase[0];
    st.phase[1] = phase[1];
    st.phase[2] = phase[2];
    st.lfo_phase[0] = lfo_phase[0];
    st.lfo_phase[1] = lfo_phase[1];
    st.lfo_phase[2] = lfo_phase[2];
    st.fb_state[0] = prev_a;
    st.fb_state[1] = prev_b;
    st.fb_state[2] = prev_c;
}

// A float sample agrees when it is within a few units in its last place (or 1e-9 near zero):
// the fast sine and tanh differ from the library's by a few 1e-16 relative.
inline bool sample_agrees(float a, float b) {
    // Measured at the larger magnitude: just above 1 the step is about 1.2e-7, so the allowance is
    // about 4.8e-7. A NaN on either side fails the comparison.
    const float scale = std::max(std::fabs(a), std::fabs(b));
    const float ulp = std::nextafter(scale, INFINITY) - scale;
    return std::fabs(a - b) <= 4.0f * ulp + 1e-9f;
}

}  // namespace zarvo::literal
