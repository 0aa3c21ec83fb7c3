// Checks the optimized voice renderer against a plain, literal renderer written here from the
// per-sample rules: modulation stage, routing, effective values, the sixteen connections, mixing,
// phase advance and LFO 3's held values. The literal renderer uses only the public (library-math)
// shape functions, never the voice's planned shapes or fast math, so a fault in the planning, the
// chunked LFO stage, the paired evaluations or the fast functions shows up as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/basic_wave.h"
#include "engine/engine_random.h"
#include "engine/lfo_wave.h"
#include "engine/morph_wave.h"
#include "engine/render_fm_voice.h"

namespace zarvo {
namespace {

// ---------------------------------------------------------------------------------------------
// The literal renderer.

// Modulation sums, one per thing an LFO can move inside the renderer.
enum Sum {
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

struct RouteEntry {
    int target;  // modulation target number
    Sum sum;
    double scale;
};

// The routing table, by target number; any other number goes nowhere inside the renderer.
constexpr RouteEntry ROUTES[] = {
    {1, FREQ1, 4},       {2, FREQ2, 4},       {15, FREQ3, 4},      {3, SHAPE1, 3},
    {4, SHAPE2, 3},      {16, SHAPE3, 3},     {5, FM, 20},         {34, FEEDBACK_SUM, 0.5},
    {6, MIX, 1},         {7, GAIN, 1},        {9, LFO_RATE1, 4},   {12, LFO_RATE2, 4},
    {19, LFO_RATE3, 4},  {10, LFO_DEPTH1, 1}, {13, LFO_DEPTH2, 1}, {20, LFO_DEPTH3, 1},
    {11, LFO_SHAPE1, 2}, {14, LFO_SHAPE2, 2}, {21, PAN1, 1},       {22, PAN2, 1},
    {23, PAN3, 1},       {24, LEVEL1, 1},     {25, LEVEL2, 1},     {26, LEVEL3, 1},
    {31, FOLD1, 1},      {32, FOLD2, 1},      {33, FOLD3, 1},
};

void route(int target, double m, double* sums) {
    for (const RouteEntry& r : ROUTES) {
        if (r.target == target) sums[r.sum] += m * r.scale;
    }
}

double clamp01(double v, double hi = 1.0) {
    return std::min(hi, std::max(0.0, v));
}

bool wrap(double& phase) {
    if (phase > TWO_PI) {
        phase -= TWO_PI;
        return true;
    }
    return false;
}

void reference_render(const VoiceRenderInputs& in, VoiceRenderState& st, float* out) {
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
    double lfo_depth[3] = {lfo_depth_in[0], lfo_depth_in[1], lfo_depth_in[2]};
    double lfo_shape[2] = {lfo_shape_in[0], lfo_shape_in[1]};
    double prev3 = 0.0;
    const double alpha = in.lfo3_tension <= 0.0 ? 1.0 : std::pow(0.0001, in.lfo3_tension);

    for (int i = 0; i < in.num_samples; ++i) {
        // Modulation stage.
        double m[3];
        for (int k = 0; k < 2; ++k) {
            double x = generate_lfo_wave_jit(lfo_phase[k], lfo_shape[k]);
            if (quantize[k] > 0.001) {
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
        m[2] = x3 * lfo_depth[2] * (1.0 + prev3 * in.feedback_amount * 0.2);
        prev3 = x3;

        double sums[NUM_SUMS] = {};
        for (int k = 0; k < 3; ++k) route(targets[k], m[k], sums);

        for (int k = 0; k < 3; ++k) {
            lfo_rate[k] = lfo_freq_in[k] * (1.0 + sums[LFO_RATE1 + k]);
            lfo_depth[k] = std::max(0.0, lfo_depth_in[k] + sums[LFO_DEPTH1 + k]);
        }
        for (int k = 0; k < 2; ++k) {
            lfo_shape[k] = clamp01(lfo_shape_in[k] + sums[LFO_SHAPE1 + k], 8.0);
        }

        // Effective voice values.
        double F[3], M[3], D[3], L[3], P[3];
        for (int n = 0; n < 3; ++n) {
            F[n] = freq_in[n] * (1.0 + sums[FREQ1 + n]);
            M[n] = clamp01(morph_in[n] + sums[SHAPE1 + n], 12.0);
            D[n] = clamp01(fold_in[n] + sums[FOLD1 + n]);
            L[n] = std::max(0.0, amp_in[n] * (1.0 + sums[LEVEL1 + n]));
            P[n] = clamp01(pan_in[n] + sums[PAN1 + n]);
        }
        const double fm = std::max(0.0, in.limited_fm_amount + sums[FM]);
        const double g = std::max(0.0, 1.0 + sums[GAIN]);
        const double fb = clamp01(in.feedback_amount + sums[FEEDBACK_SUM]);
        const double mix = clamp01(in.mix_level + sums[MIX]);

        double inc[3] = {F[0], F[1], F[2]};
        double left = 0.0, right = 0.0;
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
        const double second = std::min(1.0, 2.0 * mix);

        const int alg = in.algorithm >= 0 && in.algorithm <= 14 ? in.algorithm : 15;
        switch (alg) {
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
                a = a * (1.0 + 0.25 * std::min(1.0, std::fabs(b)));
                hear(1.0, a, 0);
                break;
            }
            case 8: {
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
                st.lfo3_step_index = ((st.lfo3_step_index + 1) % n + n) % n;
                st.lfo3_held_val =
                    deterministic_noise(st.lfo3_step_index + in.lfo3_loop_seed, in.lfo3_unipolar);
            } else {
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

// ---------------------------------------------------------------------------------------------
// The comparison.

// A patch changes the common starting voice; every patch is rendered with every algorithm number.
struct Patch {
    const char* name;
    int block;   // samples per block
    int blocks;  // consecutive blocks
    void (*set)(VoiceRenderInputs&, VoiceRenderState&);
};

const Patch PATCHES[] = {
    // LFOs on operator frequencies; LFO 3 (loop) wraps several times per block.
    {"freq", 300, 2,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.lfo_target[0] = 1, in.lfo_freq[0] = 7.0, in.lfo_depth[0] = 0.05, in.lfo_shape[0] = 6.5;
         in.lfo_target[1] = 2, in.lfo_freq[1] = 90.0, in.lfo_depth[1] = 0.1, in.lfo_shape[1] = 2.5;
         in.lfo_target[2] = 15, in.lfo_freq[2] = 1100.0, in.lfo_depth[2] = 0.1;
         in.lfo3_loop_enabled = true, in.lfo3_loop_seed = 4711, in.lfo3_loop_steps = 5;
         in.lfo3_unipolar = true;
     }},
    // Operator shapes swept across bank boundaries; folds; quantized LFO 1.
    {"shape", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.wave_morph[0] = 3.0, in.wave_morph[1] = 6.0, in.wave_morph[2] = 9.0;
         in.fold[0] = 0.3, in.fold[2] = 0.7;
         in.lfo_target[0] = 3, in.lfo_freq[0] = 150.0, in.lfo_depth[0] = 0.4, in.lfo_shape[0] = 1.5;
         in.lfo_quantize[0] = 0.5;
         in.lfo_target[1] = 4, in.lfo_freq[1] = 211.0, in.lfo_depth[1] = 1.3, in.lfo_shape[1] = 7.4;
         in.lfo_target[2] = 16, in.lfo_freq[2] = 900.0, in.lfo_depth[2] = 1.2,
         in.lfo3_tension = 0.3;
     }},
    // Pan, level and fold modulation, unipolar loop-off LFO 3 with glide; fold pushed past 1.
    {"pan_level_fold", 161, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.wave_morph[0] = 10.5, in.wave_morph[1] = 7.2, in.wave_morph[2] = 4.4;
         in.fold[2] = 0.6;
         in.lfo_target[0] = 21, in.lfo_freq[0] = 60.0, in.lfo_depth[0] = 0.8, in.lfo_shape[0] = 6.5;
         in.lfo_target[1] = 25, in.lfo_freq[1] = 33.0, in.lfo_depth[1] = 1.5, in.lfo_shape[1] = 5.5;
         in.lfo_target[2] = 33, in.lfo_freq[2] = 700.0, in.lfo_depth[2] = 0.9;
         in.lfo3_unipolar = true, in.lfo3_tension = 0.05;
     }},
    // FM amount (down past 0), feedback and mix level modulated.
    {"fm_fb_mix", 64, 6,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.wave_morph[0] = 1.7, in.wave_morph[1] = 11.6, in.wave_morph[2] = 2.6;
         in.lfo_target[0] = 5, in.lfo_freq[0] = 140.0, in.lfo_depth[0] = 0.06,
         in.lfo_shape[0] = 0.3;
         in.lfo_target[1] = 34, in.lfo_freq[1] = 75.0, in.lfo_depth[1] = 0.9, in.lfo_shape[1] = 3.5;
         in.lfo_target[2] = 6, in.lfo_freq[2] = 1500.0, in.lfo_depth[2] = 0.8;
     }},
    // LFOs moving each other: LFO 1 on its own rate (coarsely quantized), LFO 2 on LFO 1's
    // depth, LFO 3 on LFO 2's shape (past 0); bipolar loop with glide.
    {"lfo_on_lfo", 257, 2,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.fold[1] = 0.5;
         in.lfo_target[0] = 9, in.lfo_freq[0] = 300.0, in.lfo_depth[0] = 0.5, in.lfo_shape[0] = 7.7;
         in.lfo_quantize[0] = 0.9;
         in.lfo_target[1] = 10, in.lfo_freq[1] = 120.0, in.lfo_depth[1] = 0.6,
         in.lfo_shape[1] = 2.8;
         in.lfo_target[2] = 14, in.lfo_freq[2] = 800.0, in.lfo_depth[2] = 1.5;
         in.lfo3_loop_enabled = true, in.lfo3_loop_seed = 99, in.lfo3_loop_steps = 3;
         in.lfo3_tension = 0.6;
     }},
    // LFO 3 on its own rate, LFO 2 on LFO 3's depth (down past 0), LFO 1 on the amplitude.
    {"lfo3_self", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.lfo_target[0] = 7, in.lfo_freq[0] = 25.0, in.lfo_depth[0] = 0.7, in.lfo_shape[0] = 3.3;
         in.lfo_target[1] = 20, in.lfo_freq[1] = 150.0, in.lfo_depth[1] = 1.0,
         in.lfo_shape[1] = 6.0;
         in.lfo_target[2] = 19, in.lfo_freq[2] = 1200.0, in.lfo_depth[2] = 0.6,
         in.lfo3_tension = 0.02;
     }},
    // LFO 1 on LFO 2's rate, LFO 2 on LFO 1's shape (up past 8), LFO 3 on LFO 2's depth; loop
    // shortened below the step index; blocks of a few samples.
    {"lfo2_rate_shape", 7, 20,
     [](VoiceRenderInputs& in, VoiceRenderState& st) {
         in.lfo_target[0] = 12, in.lfo_freq[0] = 80.0, in.lfo_depth[0] = 0.9, in.lfo_shape[0] = 7.0;
         in.lfo_target[1] = 11, in.lfo_freq[1] = 200.0, in.lfo_depth[1] = 1.1,
         in.lfo_shape[1] = 2.0;
         in.lfo_target[2] = 13, in.lfo_freq[2] = 1000.0, in.lfo_depth[2] = 0.4;
         in.lfo3_loop_enabled = true, in.lfo3_loop_steps = 7;
         st.lfo3_step_index = 10;
     }},
    // The other operators' pans, levels and folds, at another sample rate.
    {"pan_level_fold_b", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.sample_rate = 48000;
         in.fold[1] = 0.2;
         in.lfo_target[0] = 22, in.lfo_freq[0] = 90.0, in.lfo_depth[0] = 0.6, in.lfo_shape[0] = 6.2;
         in.lfo_target[1] = 26, in.lfo_freq[1] = 140.0, in.lfo_depth[1] = 0.9,
         in.lfo_shape[1] = 1.0;
         in.lfo_target[2] = 32, in.lfo_freq[2] = 1300.0, in.lfo_depth[2] = 0.5;
     }},
    // Clamps: fold below 0 and above 1, gain and level below 0.
    {"clamps", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.wave_morph[0] = 1.0, in.wave_morph[1] = 2.0, in.wave_morph[2] = 12.0;
         in.fold[0] = 0.3;
         in.lfo_target[0] = 31, in.lfo_freq[0] = 250.0, in.lfo_depth[0] = 1.2,
         in.lfo_shape[0] = 2.5;
         in.lfo_target[1] = 7, in.lfo_freq[1] = 180.0, in.lfo_depth[1] = 1.6, in.lfo_shape[1] = 0.0;
         in.lfo_target[2] = 24, in.lfo_freq[2] = 2000.0, in.lfo_depth[2] = 2.0;
     }},
    // Two or three LFOs adding into one sum, for a voice value and for an LFO rate; a loop of
    // no steps acts as one step.
    {"shared_voice_target", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.lfo_target[0] = 5, in.lfo_freq[0] = 70.0, in.lfo_depth[0] = 0.02, in.lfo_shape[0] = 6.8;
         in.lfo_target[1] = 5, in.lfo_freq[1] = 110.0, in.lfo_depth[1] = 0.03,
         in.lfo_shape[1] = 1.2;
         in.lfo_target[2] = 5, in.lfo_freq[2] = 1000.0, in.lfo_depth[2] = 0.02;
         in.lfo3_loop_enabled = true, in.lfo3_loop_steps = 0;
     }},
    {"shared_lfo_target", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState&) {
         in.lfo_target[0] = 19, in.lfo_freq[0] = 70.0, in.lfo_depth[0] = 0.3, in.lfo_shape[0] = 3.7;
         in.lfo_target[1] = 19, in.lfo_freq[1] = 45.0, in.lfo_depth[1] = 0.2, in.lfo_shape[1] = 7.9;
         in.lfo_target[2] = 2, in.lfo_freq[2] = 1000.0, in.lfo_depth[2] = 0.3;
     }},
    // High pitches: the pulse bank's sine blend, the triangle's sine fade and the near-Nyquist
    // fade, under FM; phases far from the first cycle.
    {"high_pitch", 128, 3,
     [](VoiceRenderInputs& in, VoiceRenderState& st) {
         in.freq[0] = 9000.0, in.freq[1] = 5000.0, in.freq[2] = 2500.0;
         in.wave_morph[0] = 1.7, in.wave_morph[1] = 4.4, in.wave_morph[2] = 0.4;
         in.limited_fm_amount = 2.5;
         in.lfo_target[0] = 1, in.lfo_freq[0] = 300.0, in.lfo_depth[0] = 0.3, in.lfo_shape[0] = 6.0;
         in.lfo_target[1] = 4, in.lfo_freq[1] = 200.0, in.lfo_depth[1] = 0.4, in.lfo_shape[1] = 4.0;
         st.phase[0] = -3.0e5, st.phase[1] = 2.0e5, st.lfo_phase[1] = -2.0e10;
     }},
    // Operator C's pan; targets applied outside the renderer; deep FM where frequencies run
    // backwards.
    {"outside_targets_deep_fm", 48, 4,
     [](VoiceRenderInputs& in, VoiceRenderState& st) {
         in.limited_fm_amount = 3.0, in.feedback_amount = 0.9;
         in.wave_morph[2] = 8.5, in.wave_morph[1] = 5.7;
         in.lfo_target[0] = 23, in.lfo_freq[0] = 100.0, in.lfo_depth[0] = 0.7;
         in.lfo_target[1] = 27, in.lfo_freq[1] = 10.0, in.lfo_depth[1] = 1.0;
         in.lfo_target[2] = 36, in.lfo_freq[2] = 3000.0, in.lfo_depth[2] = 1.0;
         st.fb_state[0] = 0.4, st.fb_state[1] = -0.6, st.fb_state[2] = 0.2;
     }},
};

constexpr int ALGORITHMS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -1};

// Envelope ramps that change from block to block (attack-like rise, decaying fall).
void fill_envelopes(int start, int n, std::vector<float> (&env)[4]) {
    for (auto& e : env) e.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = (start + i) / 512.0;
        env[0][i] = static_cast<float>(std::min(1.0, 0.2 + t));
        env[1][i] = static_cast<float>(0.9 - 0.3 * t);
        env[2][i] = static_cast<float>(0.5 + 0.4 * std::sin(3.0 * t));
        env[3][i] = static_cast<float>(std::min(1.0, 0.1 + 2.0 * t));
    }
}

// A float sample agrees when it is within a few units in its last place (or 1e-9 near zero):
// the fast sine and tanh differ from the library's by a few 1e-16 relative.
bool sample_agrees(float a, float b) {
    const float scale = std::max(std::fabs(a), std::fabs(b));
    const float ulp = std::nextafter(scale, INFINITY) - scale;
    return std::fabs(a - b) <= 4.0f * ulp + 1e-9f;
}

// The carried real values: operator and LFO phases, LFO 3 held and glided values, feedback
// memories.
std::array<double, 11> carried_reals(const VoiceRenderState& s) {
    return {s.phase[0],     s.phase[1],     s.phase[2],      s.lfo_phase[0],
            s.lfo_phase[1], s.lfo_phase[2], s.lfo3_held_val, s.lfo3_smooth_val,
            s.fb_state[0],  s.fb_state[1],  s.fb_state[2]};
}

TEST(RenderReference, MatchesLiteralRendererAcrossAlgorithmsAndRoutings) {
    for (const Patch& patch : PATCHES) {
        for (int alg : ALGORITHMS) {
            SCOPED_TRACE(std::string(patch.name) + ", algorithm " + std::to_string(alg));
            VoiceRenderInputs in;
            VoiceRenderState state;
            in.freq[0] = 440.0, in.freq[1] = 659.25, in.freq[2] = 221.3;
            in.wave_morph[0] = 0.0, in.wave_morph[1] = 0.6, in.wave_morph[2] = 0.0;
            in.amp[0] = 0.9, in.amp[1] = 0.7, in.amp[2] = 0.8;
            in.pan[0] = 0.3, in.pan[1] = 0.8, in.pan[2] = 0.55;
            in.mix_level = 0.35;
            in.limited_fm_amount = 0.8;
            in.fm_amount = 50.0;  // the amount as set: only the limited amount counts
            in.feedback_amount = 0.6;
            state.phase[0] = 1.0, state.phase[1] = 5.9, state.phase[2] = 6.2;
            state.lfo_phase[0] = 0.4, state.lfo_phase[1] = 3.3, state.lfo_phase[2] = 6.0;
            state.lfo3_held_val = 0.25, state.lfo3_smooth_val = -0.5;
            state.fb_state[0] = 0.1, state.fb_state[1] = -0.2, state.fb_state[2] = 0.3;
            in.algorithm = alg;
            patch.set(in, state);
            in.num_samples = patch.block;

            std::vector<float> env[4];
            std::vector<float> fast(2 * patch.block), ref(2 * patch.block);
            for (int block = 0; block < patch.blocks; ++block) {
                fill_envelopes(block * patch.block, patch.block, env);
                in.env[0] = env[0].data();
                in.env[1] = env[1].data();
                in.env[2] = env[2].data();
                in.master_env = env[3].data();

                // Both start the block from the same state, so chaos cannot grow across blocks.
                VoiceRenderState ref_state = state;
                seed_engine_random(1234 + block);
                render_fm_voice_jit(in, state, fast.data());
                seed_engine_random(1234 + block);
                reference_render(in, ref_state, ref.data());

                int bad = 0;
                for (int i = 0; i < 2 * patch.block && bad < 3; ++i) {
                    if (!sample_agrees(fast[i], ref[i])) {
                        ADD_FAILURE()
                            << "block " << block << " sample " << i / 2
                            << (i % 2 ? " right " : " left ") << fast[i] << " != " << ref[i];
                        ++bad;
                    }
                }
                const auto got = carried_reals(state), want = carried_reals(ref_state);
                for (std::size_t k = 0; k < got.size(); ++k) {
                    EXPECT_NEAR(got[k], want[k], 1e-9) << "block " << block << " state " << k;
                }
                EXPECT_EQ(state.lfo3_step_index, ref_state.lfo3_step_index) << "block " << block;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
