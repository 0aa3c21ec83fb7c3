// Checks the optimized voice renderer against the plain, literal renderer (literal_renderer.h):
// a fault in the planning, the chunked LFO stage, the paired evaluations or the fast functions
// shows up as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_random.h"
#include "engine/literal_renderer.h"
#include "engine/render_fm_voice.h"

namespace zarvo {
namespace {

using literal::reference_render;
using literal::sample_agrees;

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
