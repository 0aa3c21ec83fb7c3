// Voices rendered together in vector lanes against the same voices rendered one by one (bit for
// bit) and against the literal per-sample renderer (within the few float ulps the fast sine
// allows): every instruction-set path this processor runs, every algorithm, every shape bank and
// every voice value an LFO can move.
#include "engine/voice_lanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_random.h"
#include "engine/literal_renderer.h"
#include "engine/tuning.h"

namespace zarvo {
namespace {

struct LanePatch {
    const char* name;
    int voices;
    void (*set)(VoiceRenderInputs&, VoiceRenderState&, int voice);
};

const LanePatch kPatches[] = {
    // Untouched LFOs; seven voices: a full pass and a partial one on the narrow paths.
    {"plain", 7, [](VoiceRenderInputs&, VoiceRenderState&, int) {}},
    // Operator frequencies, levels and pans moved, folds on two operators; LFO 3 loop.
    {"freq_level_pan", 6,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         in.fold[1] = 0.3 + 0.1 * v, in.fold[2] = v % 2 ? 0.0 : 0.6;
         in.lfo_target[0] = OSC1_FREQ, in.lfo_freq[0] = 7.0 + v, in.lfo_depth[0] = 0.05;
         in.lfo_shape[0] = 6.5;
         in.lfo_target[1] = OSC2_AMP, in.lfo_freq[1] = 90.0, in.lfo_depth[1] = 0.8;
         in.lfo_target[2] = OSC3_PAN, in.lfo_freq[2] = 1100.0, in.lfo_depth[2] = 0.9;
         in.lfo3_loop_enabled = true, in.lfo3_loop_seed = 4711 + v, in.lfo3_loop_steps = 5;
     }},
    // FM amount, feedback and mix level moved; LFO 3 draws from the random source; a voice
    // that cannot use the lanes sits between the others.
    {"fm_fb_mix_random", 9,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         in.lfo_target[0] = FM_AMOUNT, in.lfo_freq[0] = 140.0, in.lfo_depth[0] = 0.06;
         in.lfo_target[1] = FEEDBACK, in.lfo_freq[1] = 75.0, in.lfo_depth[1] = 0.9;
         in.lfo_shape[1] = 3.5;
         in.lfo_target[2] = MIX_LEVEL, in.lfo_freq[2] = 1500.0 + 100 * v, in.lfo_depth[2] = 0.8;
         if (v == 3) in.wave_morph[1] = 4.5;  // a pulse: renders on its own
     }},
    // Folds and gain moved past their clamps; LFOs that move LFOs.
    {"fold_gain_coupled", 5,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         in.fold[0] = 0.3;
         in.lfo_target[0] = OSC1_FOLD, in.lfo_freq[0] = 250.0, in.lfo_depth[0] = 1.2;
         in.lfo_target[1] = AMPLITUDE, in.lfo_freq[1] = 180.0 + v, in.lfo_depth[1] = 1.6;
         in.lfo_target[2] = LFO1_DEPTH, in.lfo_freq[2] = 2000.0, in.lfo_depth[2] = 0.5;
         in.lfo3_tension = 0.3;
     }},
    // High pitches with the near-Nyquist fade, the pulse bank's and the triangle's sine blends,
    // deep FM running phases backwards past the sine's reduction range.
    {"high_and_far", 4,
     [](VoiceRenderInputs& in, VoiceRenderState& st, int v) {
         in.freq[0] = 9000.0 + 2000 * v, in.freq[1] = 21000.0, in.freq[2] = 2500.0;
         in.wave_morph[0] = 0.6 * v, in.wave_morph[2] = 3.4 + 0.7 * v;
         in.limited_fm_amount = 3.0;
         in.lfo_target[0] = OSC2_FREQ, in.lfo_freq[0] = 300.0, in.lfo_depth[0] = 0.3;
         st.phase[0] = v % 2 ? -3.0e5 : 1.0, st.phase[1] = 99999.0;
     }},
    // Every bank and segment somewhere, a different one in each lane: ends of a cross-fade
    // (one shape alone) and its inside (both), folds on two operators.
    {"banks_per_lane", 8,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         constexpr double kMorphA[] = {0.0, 0.5, 1.0, 1.5, 2.5, 3.0, 4.5, 5.5};
         constexpr double kMorphC[] = {12.0, 9.0, 9.5, 10.0, 8.2, 3.7, 2.0, 0.3};
         in.wave_morph[0] = kMorphA[v], in.wave_morph[1] = 6.0 + 0.75 * v;
         in.wave_morph[2] = kMorphC[v];
         in.fold[0] = v % 3 ? 0.0 : 0.4, in.fold[1] = 0.25;
     }},
    // LFOs moving the shapes: quantized (steps), free (every sample) and LFO 3's held values,
    // from positions near bank edges and past both ends of the range.
    {"shapes_moved", 6,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         in.wave_morph[0] = 2.9 + 0.5 * v, in.wave_morph[1] = 11.5, in.wave_morph[2] = 0.2 * v;
         in.lfo_target[0] = OSC1_SHAPE, in.lfo_freq[0] = 40.0 + v, in.lfo_depth[0] = 0.6;
         in.lfo_quantize[0] = 0.5, in.lfo_shape[0] = 6.5;
         in.lfo_target[1] = OSC2_SHAPE, in.lfo_freq[1] = 90.0, in.lfo_depth[1] = 0.4;
         in.lfo_shape[1] = 2.5;
         in.lfo_target[2] = OSC3_SHAPE, in.lfo_freq[2] = 700.0, in.lfo_depth[2] = 0.5;
     }},
    // LFO 3 drawing fresh random values several times a block in every voice, the voices split
    // into lanes where no LFO moves another, lanes where one does, and a voice on its own: the
    // draws must still come voice after voice.
    {"random_draws_mixed", 8,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         in.lfo_freq[2] = 610.0 + 37.0 * v, in.lfo_depth[2] = 0.7, in.lfo3_unipolar = v % 2;
         in.lfo3_tension = v % 4 ? 0.4 : 0.0;
         in.lfo_target[2] = v % 3 == 0 ? LFO1_DEPTH : OSC3_PAN;
         in.lfo_target[0] = v == 5 ? OSC1_FOLD : OSC2_FREQ, in.lfo_freq[0] = 50.0 + v;
         in.lfo_depth[0] = 0.2;
     }},
    // The benchmark's heavy voice: irregular, rectified and pulse banks folded, a quantized LFO
    // on A's shape, LFO 2 on the FM amount, LFO 3 gliding on B's pan.
    {"heavy", 6,
     [](VoiceRenderInputs& in, VoiceRenderState&, int v) {
         in.limited_fm_amount = 2.0;
         in.wave_morph[0] = 10.5, in.wave_morph[1] = 7.5, in.wave_morph[2] = 4.5;
         in.fold[0] = 0.3, in.fold[1] = 0.5, in.fold[2] = 0.2;
         in.lfo_target[0] = OSC1_SHAPE, in.lfo_shape[0] = 6.5, in.lfo_depth[0] = 0.3;
         in.lfo_freq[0] = 3.0 + v, in.lfo_quantize[0] = 0.5;
         in.lfo_target[1] = FM_AMOUNT, in.lfo_shape[1] = 7.5, in.lfo_depth[1] = 0.05;
         in.lfo_freq[1] = 5.0, in.lfo_quantize[1] = 0.2;
         in.lfo_target[2] = OSC2_PAN, in.lfo_depth[2] = 0.4, in.lfo_freq[2] = 8.0;
         in.lfo3_tension = 0.5;
     }},
};

constexpr int kAlgorithmsToTry[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -3};

std::vector<SimdPath> paths_here() {
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512}) {
        if (static_cast<int>(p) <= static_cast<int>(widest_simd_path())) paths.push_back(p);
    }
    return paths;
}

TEST(VoiceLanes, EveryPathMatchesVoicesRenderedAloneAndTheLiteralRules) {
    constexpr int kBlock = 300;  // crosses the LFO stage's chunk boundary
    constexpr int kBlocks = 2;
    for (SimdPath path : paths_here()) {
        for (const LanePatch& patch : kPatches) {
            for (int alg : kAlgorithmsToTry) {
                SCOPED_TRACE(std::string(simd_path_name(path)) + ", " + patch.name +
                             ", algorithm " + std::to_string(alg));
                const int nv = patch.voices;
                std::vector<VoiceRenderInputs> in(nv);
                std::vector<VoiceRenderState> lane_state(nv);
                std::vector<std::vector<float>> env(4 * nv, std::vector<float>(kBlock));
                for (int v = 0; v < nv; ++v) {
                    VoiceRenderInputs& x = in[v];
                    x.num_samples = kBlock;
                    x.freq[0] = 220.0 * (1 + v), x.freq[1] = 330.0 + v, x.freq[2] = 110.0 * v;
                    x.amp[0] = 0.9, x.amp[1] = 0.7, x.amp[2] = 0.8;
                    x.pan[0] = 0.3, x.pan[1] = 0.8, x.pan[2] = 0.55;
                    x.mix_level = 0.35, x.limited_fm_amount = 0.8, x.feedback_amount = 0.6;
                    x.algorithm = alg;
                    VoiceRenderState& st = lane_state[v];
                    st.phase[0] = 0.1 * v, st.phase[1] = 5.9, st.phase[2] = 6.2 - v;
                    st.lfo_phase[0] = 0.4 * v, st.lfo_phase[2] = 6.0;
                    st.lfo3_held_val = 0.25, st.lfo3_smooth_val = -0.5;
                    st.fb_state[0] = 0.1, st.fb_state[1] = -0.2 * v, st.fb_state[2] = 0.3;
                    patch.set(x, st, v);
                    for (int i = 0; i < kBlock; ++i) {
                        for (int r = 0; r < 4; ++r) {
                            env[4 * v + r][i] =
                                static_cast<float>(0.2 + 0.1 * r + 0.001 * i * (v + 1) / (r + 1));
                        }
                    }
                    for (int op = 0; op < kNumOperators; ++op) x.env[op] = env[4 * v + op].data();
                    x.master_env = env[4 * v + 3].data();
                }
                std::vector<VoiceRenderState> alone_state = lane_state;

                VoiceLaneRenderer lanes;
                std::vector<std::vector<float>> got(nv, std::vector<float>(2 * kBlock));
                std::vector<std::vector<float>> want = got;
                std::vector<const VoiceRenderInputs*> in_ptr;
                std::vector<VoiceRenderState*> st_ptr;
                std::vector<float*> out_ptr;
                for (int v = 0; v < nv; ++v) {
                    in_ptr.push_back(&in[v]);
                    st_ptr.push_back(&lane_state[v]);
                    out_ptr.push_back(got[v].data());
                }
                for (int b = 0; b < kBlocks; ++b) {
                    std::vector<VoiceRenderState> literal_state = lane_state;
                    std::vector<std::vector<float>> literal = got;
                    seed_engine_random(77 + b);
                    for (int v = 0; v < nv; ++v) {
                        literal::reference_render(in[v], literal_state[v], literal[v].data());
                    }
                    seed_engine_random(77 + b);
                    lanes.render(nv, in_ptr.data(), st_ptr.data(), out_ptr.data(), path);
                    seed_engine_random(77 + b);
                    for (int v = 0; v < nv; ++v)
                        render_fm_voice_jit(in[v], alone_state[v], want[v].data());
                    for (int v = 0; v < nv; ++v) {
                        for (int i = 0; i < 2 * kBlock; ++i) {
                            ASSERT_TRUE(literal::sample_agrees(got[v][i], literal[v][i]))
                                << "voice " << v << ", block " << b << ", value " << i << ": "
                                << got[v][i] << " against the literal " << literal[v][i];
                        }
                        ASSERT_EQ(std::memcmp(got[v].data(), want[v].data(), got[v].size() * 4), 0)
                            << "voice " << v << ", block " << b;
                        const VoiceRenderState &a = lane_state[v], &w = alone_state[v];
                        ASSERT_EQ(std::memcmp(a.phase, w.phase, sizeof a.phase), 0) << v;
                        ASSERT_EQ(std::memcmp(a.fb_state, w.fb_state, sizeof a.fb_state), 0) << v;
                        ASSERT_EQ(std::memcmp(a.lfo_phase, w.lfo_phase, sizeof a.lfo_phase), 0)
                            << v;
                        ASSERT_EQ(a.lfo3_held_val, w.lfo3_held_val) << v;
                        ASSERT_EQ(a.lfo3_smooth_val, w.lfo3_smooth_val) << v;
                        ASSERT_EQ(a.lfo3_step_index, w.lfo3_step_index) << v;
                    }
                }
            }
        }
    }
}

// A block is one level only when every value equals the first: a single differing value at
// any position (inside the four-wide steps or in the tail), or a NaN, says it is not.
TEST(VoiceLanes, AnEnvelopeHoldsItsLevelOnlyWhenEveryValueIsTheFirst) {
    for (int n = 0; n <= 11; ++n) {
        std::vector<float> block(static_cast<std::size_t>(n), 0.7f);
        EXPECT_TRUE(holds_level(block.data(), n)) << n;
        for (int at = 0; at < n; ++at) {
            for (float other : {0.70000005f, -0.7f, std::numeric_limits<float>::quiet_NaN()}) {
                if (n == 1 && other == other) continue;  // a lone value is its own level
                std::vector<float> changed = block;
                changed[static_cast<std::size_t>(at)] = other;
                EXPECT_FALSE(holds_level(changed.data(), n))
                    << "length " << n << ", value " << other << " at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
