#include "engine/render_fm_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/basic_wave.h"
#include "engine/engine_random.h"
#include "engine/morph_wave.h"
#include "engine/tuning.h"

namespace zarvo {
namespace {

constexpr double SR = 44100.0;
constexpr double DT = 1.0 / SR;

// One voice block with envelopes held at a constant level; render() keeps the state between calls.
struct Voice {
    VoiceRenderInputs in;
    VoiceRenderState state;
    std::vector<float> env1, env2, env3, master, out;

    explicit Voice(int n = 64, float level = 1.0f) {
        in.freq[0] = 440.0;
        in.freq[1] = 330.0;
        in.freq[2] = 220.0;
        in.wave_morph[0] = 0.0;  // sine
        in.wave_morph[1] = 1.0;  // triangle
        in.wave_morph[2] = 4.5;  // three-level pulse
        in.amp[0] = in.amp[1] = in.amp[2] = 0.5;
        in.limited_fm_amount = 0.0;
        in.feedback_amount = 0.0;
        set_length(n, level);
    }

    void set_length(int n, float level = 1.0f) {
        in.num_samples = n;
        env1.assign(n, level);
        env2.assign(n, level);
        env3.assign(n, level);
        master.assign(n, level);
    }

    const std::vector<float>& render() {
        in.env[0] = env1.data();
        in.env[1] = env2.data();
        in.env[2] = env3.data();
        in.master_env = master.data();
        out.assign(2 * static_cast<std::size_t>(in.num_samples), 7.0f);
        render_fm_voice_jit(in, state, out.data());
        return out;
    }

    float left(int i) const { return out[2 * i]; }
    float right(int i) const { return out[2 * i + 1]; }
};

// Operator n of `v` running free at its own frequency: sample i of its level-scaled shape.
std::vector<double> free_operator(const VoiceRenderInputs& in, int op) {
    const double freq[] = {in.freq[0], in.freq[1], in.freq[2]};
    const double morph[] = {in.wave_morph[0], in.wave_morph[1], in.wave_morph[2]};
    const double fold[] = {in.fold[0], in.fold[1], in.fold[2]};
    const double amp[] = {in.amp[0], in.amp[1], in.amp[2]};
    std::vector<double> values;
    double phase = 0.0;
    for (int i = 0; i < in.num_samples; ++i) {
        values.push_back(generate_wave_morphed_jit(phase, morph[op], fold[op], freq[op], SR) *
                         amp[op]);
        phase += TWO_PI * freq[op] * DT;
        if (phase > TWO_PI) phase -= TWO_PI;
    }
    return values;
}

// Phase after one sample that starts at 0 and advances at `freq`.
double one_step(double freq) {
    return TWO_PI * freq * DT;
}

// With FM and feedback at 0 every operator runs free, so each algorithm's output is its table of
// weights and pans over the three free operators.
TEST(RenderFmVoice, AlgorithmMixesWithoutModulation) {
    struct Case {
        int algorithm;
        double pan1, pan2, pan3;
        double left_a, left_b, left_c;  // weights of A, B, C in the left channel
        double right_a, right_b, right_c;
    };
    const Case cases[] = {
        {0, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {0, 0.0, 0.5, 0.5, 1.0, 0, 0, 0.0, 0, 0},
        {1, 1.0, 0.0, 0.0, 0.0, 0, 0, 1.0, 0, 0},
        {2, 0.0, 1.0, 0.5, 0.5, 0, 0, 0.0, 0.5, 0},
        {3, 0.25, 0.5, 0.5, 0.75, 0, 0, 0.25, 0, 0},
        {4, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {5, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {6, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {8, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {9, 0.5, 0.5, 0.5, 0.35, 0, 0.15, 0.35, 0, 0.15},
        {9, 0.0, 0.5, 1.0, 0.7, 0, 0, 0, 0, 0.3},
        {10, 0.5, 0.0, 0.5, 0.25, 0.5, 0, 0.25, 0, 0},
        {11, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {12, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {13, 0.5, 0.5, 0.5, 0.3, 0.2, 0, 0.3, 0.2, 0},
        {14, 0.5, 0.5, 0.5, 0.25, 0.25, 0, 0.25, 0.25, 0},
        {15, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
        {16, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},  // any other number acts as 15
        {-1, 0.5, 0.5, 0.5, 0.5, 0, 0, 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        Voice v(200);
        v.in.algorithm = c.algorithm;
        v.in.fold[1] = 0.4;  // folds on two operators: pairs that fold together and alone
        v.in.fold[2] = 0.7;
        v.in.pan[0] = c.pan1;
        v.in.pan[1] = c.pan2;
        v.in.pan[2] = c.pan3;
        v.render();
        const auto a = free_operator(v.in, 0), b = free_operator(v.in, 1),
                   c3 = free_operator(v.in, 2);
        for (int i = 0; i < v.in.num_samples; ++i) {
            const double l = c.left_a * a[i] + c.left_b * b[i] + c.left_c * c3[i];
            const double r = c.right_a * a[i] + c.right_b * b[i] + c.right_c * c3[i];
            ASSERT_NEAR(v.left(i), l, 1e-6) << "algorithm " << c.algorithm << " sample " << i;
            ASSERT_NEAR(v.right(i), r, 1e-6) << "algorithm " << c.algorithm << " sample " << i;
        }
    }
}

TEST(RenderFmVoice, HybridAlgorithmBoostsByAtMostAQuarter) {
    Voice v(100);
    v.in.algorithm = 7;
    v.in.wave_morph[1] = 3.0;  // a ±1 pulse
    v.in.amp[1] = 2.0;         // B at ±2: the boost saturates at 1.25
    v.render();
    const auto a = free_operator(v.in, 0);
    for (int i = 0; i < 100; ++i) ASSERT_NEAR(v.left(i), 1.25 * a[i] * 0.5, 1e-6) << i;

    v.state = {};
    v.in.amp[1] = 0.4;  // B at ±0.4: A × 1.1
    v.render();
    for (int i = 0; i < 100; ++i) ASSERT_NEAR(v.left(i), 1.1 * a[i] * 0.5, 1e-6) << i;
}

TEST(RenderFmVoice, FeedbackModulatorWithoutFeedbackIsTheChainWithoutItsTop) {
    Voice with_fb(256), chain(256);
    for (Voice* v : {&with_fb, &chain}) {
        v->in.limited_fm_amount = 2.5;
        v->in.wave_morph[1] = 7.2;
    }
    with_fb.in.algorithm = 4;
    with_fb.in.feedback_amount = 0.0;
    chain.in.algorithm = 0;
    chain.in.amp[2] = 0.0;
    EXPECT_EQ(with_fb.render(), chain.render());
}

// Each memory belongs to the algorithms that feed an operator back; every other algorithm leaves
// it exactly as it was, so it carries over to the next algorithm that reads it.
TEST(RenderFmVoice, FeedbackMemoriesChangeOnlyInTheirAlgorithms) {
    struct Case {
        int algorithm;
        bool a, b, c;  // memory written
    };
    const Case cases[] = {
        {0, false, false, false},  {1, false, false, false}, {3, false, false, false},
        {4, false, true, false},   {5, true, false, false},  {6, false, false, true},
        {7, false, false, false},  {8, false, true, true},   {11, false, false, false},
        {14, false, false, false}, {15, false, true, false}, {99, false, true, false}};
    for (const Case& c : cases) {
        Voice v(32);
        v.in.algorithm = c.algorithm;
        v.in.limited_fm_amount = 1.0;
        v.in.feedback_amount = 0.5;
        v.state.fb_state[0] = 0.123;
        v.state.fb_state[1] = 0.456;
        v.state.fb_state[2] = 0.789;
        v.render();
        EXPECT_EQ(v.state.fb_state[0] != 0.123, c.a) << c.algorithm;
        EXPECT_EQ(v.state.fb_state[1] != 0.456, c.b) << c.algorithm;
        EXPECT_EQ(v.state.fb_state[2] != 0.789, c.c) << c.algorithm;
    }
}

TEST(RenderFmVoice, SwitchedAlgorithmStartsFromTheStaleMemory) {
    Voice v(50);
    v.in.algorithm = 15;
    v.in.limited_fm_amount = 1.0;
    v.in.feedback_amount = 0.8;
    v.render();
    const double left_by_15 = v.state.fb_state[1];
    ASSERT_NE(left_by_15, 0.0);

    // First sample of algorithm 4: B runs at F2 × (1 + prevB × fb) and becomes the new memory.
    v.in.algorithm = 4;
    v.set_length(1);
    const double phase2 = v.state.phase[1];
    v.render();
    const double inc2 = v.in.freq[1] * (1.0 + left_by_15 * 0.8);
    EXPECT_DOUBLE_EQ(v.state.phase[1], phase2 + TWO_PI * inc2 * DT);
    EXPECT_DOUBLE_EQ(v.state.fb_state[1],
                     generate_wave_morphed_jit(phase2, 1.0, 0.0, inc2, SR) * 0.5);
}

TEST(RenderFmVoice, SilentEnvelopesStillAdvanceEverything) {
    Voice v(128, 0.0f);
    v.in.algorithm = 8;
    v.in.limited_fm_amount = 3.0;
    v.state.fb_state[1] = 0.3;
    v.state.fb_state[2] = -0.2;
    v.render();
    for (float s : v.out) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(v.state.fb_state[1], 0.0);  // updated, with zero values
    EXPECT_EQ(v.state.fb_state[2], 0.0);
    EXPECT_GT(v.state.phase[0], 0.0);
    EXPECT_GT(v.state.phase[1], 0.0);
    EXPECT_GT(v.state.phase[2], 0.0);
}

// Block boundaries do not change the sound: phases, memories, LFO state and every sample are the
// same for one block of N as for two of N/2 (LFO depth, shape and the LFO 3 feedback factor reset
// at a block start, so none of them is used here).
TEST(RenderFmVoice, OneBlockEqualsTwoHalves) {
    const int n = 512;
    auto setup = [](Voice& v) {
        v.in.algorithm = 8;
        v.in.limited_fm_amount = 2.0;
        v.in.wave_morph[0] = 10.5;
        v.in.wave_morph[1] = 7.5;
        v.in.fold[0] = 0.3;
        v.in.lfo_freq[0] = 3.0;
        v.in.lfo_depth[0] = 0.1;
        v.in.lfo_shape[0] = 6.5;
        v.in.lfo_quantize[0] = 0.4;
        v.in.lfo_target[0] = OSC1_FREQ;
        v.in.lfo_freq[1] = 7.0;
        v.in.lfo_depth[1] = 0.05;
        v.in.lfo_target[1] = FM_AMOUNT;
        v.in.lfo_freq[2] = 400.0;
        v.in.lfo_depth[2] = 0.3;
        v.in.lfo_target[2] = OSC2_PAN;
        v.in.lfo3_loop_enabled = true;
        v.in.lfo3_loop_steps = 5;
        v.in.lfo3_tension = 0.3;
        for (int i = 0; i < v.in.num_samples; ++i) v.master[i] = 0.5f + 0.001f * (i % 300);
        v.state.fb_state[1] = 0.1;
    };
    Voice whole(n);
    setup(whole);
    whole.render();

    Voice half(n);
    setup(half);
    std::vector<float> master = half.master;
    half.set_length(n / 2);
    std::vector<float> joined;
    for (int part = 0; part < 2; ++part) {
        std::copy(master.begin() + part * (n / 2), master.begin() + (part + 1) * (n / 2),
                  half.master.begin());
        half.render();
        joined.insert(joined.end(), half.out.begin(), half.out.end());
    }
    EXPECT_EQ(joined, whole.out);
    const VoiceRenderState& a = whole.state;
    const VoiceRenderState& b = half.state;
    EXPECT_EQ(a.phase[0], b.phase[0]);
    EXPECT_EQ(a.phase[1], b.phase[1]);
    EXPECT_EQ(a.phase[2], b.phase[2]);
    EXPECT_EQ(a.lfo_phase[0], b.lfo_phase[0]);
    EXPECT_EQ(a.lfo_phase[1], b.lfo_phase[1]);
    EXPECT_EQ(a.lfo_phase[2], b.lfo_phase[2]);
    EXPECT_EQ(a.lfo3_held_val, b.lfo3_held_val);
    EXPECT_EQ(a.lfo3_step_index, b.lfo3_step_index);
    EXPECT_EQ(a.lfo3_smooth_val, b.lfo3_smooth_val);
    EXPECT_EQ(a.fb_state[0], b.fb_state[0]);
    EXPECT_EQ(a.fb_state[1], b.fb_state[1]);
    EXPECT_EQ(a.fb_state[2], b.fb_state[2]);
}

// A phase is reduced once, only when strictly above 2π; negative phases are never raised.
TEST(RenderFmVoice, PhasesWrapOnceAboveTwoPi) {
    const double above = std::nextafter(TWO_PI, 10.0);
    struct Case {
        double start, expected;
    };
    const Case cases[] = {{TWO_PI, TWO_PI},
                          {above, above - TWO_PI},
                          {3.0 * TWO_PI, 3.0 * TWO_PI - TWO_PI},
                          {-1.0, -1.0}};
    for (const Case& c : cases) {
        Voice v(1);
        v.in.freq[0] = v.in.freq[1] = v.in.freq[2] = 0.0;
        v.state.phase[0] = v.state.phase[1] = v.state.phase[2] = c.start;
        v.state.lfo_phase[0] = v.state.lfo_phase[1] = v.state.lfo_phase[2] = c.start;
        v.render();
        for (double phase : {v.state.phase[0], v.state.phase[1], v.state.phase[2],
                             v.state.lfo_phase[0], v.state.lfo_phase[1], v.state.lfo_phase[2]}) {
            EXPECT_EQ(phase, c.expected) << c.start;
        }
    }
}

// LFO 1 at a fixed value (rate 0) routed to operator 1's frequency: the phase after one sample
// shows the frequency factor 1 + 4 × value × depth, with the quantizer applied to the value.
TEST(RenderFmVoice, LfoValueDepthAndQuantizerSetTheFrequency) {
    struct Case {
        double shape, cycles, depth, quantize, factor;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.25, 0.0, 2.0},                // value +1 doubles the frequency
        {1.0, 0.0, 0.25, 0.0, 0.0},                // value −1 stops the operator
        {1.0, 0.0, 0.5, 0.0, -1.0},                // and deeper runs it backwards
        {2.0, 0.65, 0.25, 1.0, 1.0},               // quantizer at 1 (2 steps): 0.3 -> 0
        {2.0, 0.995, 0.25, 1.0, 1.5},              // 0.99 -> 0.5
        {2.0, 0.35, 0.25, 1.0, 0.5},               // -0.3 -> -0.5
        {0.0, 0.0, 0.25, 1.0, 2.0},                // +1 stays 1
        {2.0, 0.75, 0.25, 0.5, 1.0 + 8.0 / 17.0},  // 17 steps: 0.5 -> 8/17
        {2.0, 0.75, 0.25, 0.0005, 1.5},            // quantizer off
    };
    for (const Case& c : cases) {
        Voice v(1);
        v.in.lfo_target[0] = OSC1_FREQ;
        v.in.lfo_freq[0] = 0.0;
        v.in.lfo_shape[0] = c.shape;
        v.in.lfo_depth[0] = c.depth;
        v.in.lfo_quantize[0] = c.quantize;
        v.state.lfo_phase[0] = TWO_PI * c.cycles;
        v.render();
        EXPECT_NEAR(v.state.phase[0], one_step(440.0 * c.factor), 1e-15)
            << "shape " << c.shape << " at " << c.cycles << " quantize " << c.quantize;
        EXPECT_EQ(v.state.phase[1], one_step(330.0));  // untouched
    }
}

TEST(RenderFmVoice, LfosOnOneTargetAdd) {
    // B is a +1 pulse at phase 0, so A's first step is F1 × (1 + fm): two LFOs at +1 with depths
    // 0.1 and 0.05 add 20 × 0.15 = 3 to the FM amount.
    Voice v(1);
    v.in.algorithm = 0;
    v.in.wave_morph[1] = 3.0;
    v.in.amp[1] = 1.0;
    v.in.amp[2] = 0.0;
    v.in.limited_fm_amount = 0.5;
    v.in.lfo_target[0] = v.in.lfo_target[1] = FM_AMOUNT;
    v.in.lfo_depth[0] = 0.1;
    v.in.lfo_depth[1] = 0.05;
    v.render();
    EXPECT_NEAR(v.state.phase[0], one_step(440.0 * (1.0 + 0.5 + 3.0)), 1e-14);
}

// Depth and shape modulation acts one sample late, and afresh in every block; LFO 3's feedback
// factor likewise starts at 1 in every block.
TEST(RenderFmVoice, DepthModulationAndLfo3FeedbackActOneSampleLate) {
    auto depth_voice = [](int n) {
        Voice v(n);
        v.in.lfo_target[0] = OSC1_FREQ;  // LFO 1 at +1, depth 0.1
        v.in.lfo_depth[0] = 0.1;
        v.in.lfo_target[1] = LFO1_DEPTH;  // LFO 2 at +1, depth 0.3, deepens LFO 1 to 0.4
        v.in.lfo_depth[1] = 0.3;
        return v;
    };
    Voice one = depth_voice(1);
    one.render();
    EXPECT_NEAR(one.state.phase[0], one_step(440.0 * 1.4), 1e-15);
    one.state.phase[0] = 0.0;
    one.render();  // a new block starts with the unmodulated depth again
    EXPECT_NEAR(one.state.phase[0], one_step(440.0 * 1.4), 1e-15);

    Voice two = depth_voice(2);
    two.render();
    EXPECT_NEAR(two.state.phase[0], one_step(440.0 * 1.4) + one_step(440.0 * 2.6), 1e-14);

    // LFO 3 holding 0.5 with depth 0.25 on operator 1: factor 1 + 0.125, then the feedback
    // (1 + 0.5 × feedback 0.5 × 0.2) raises the second sample to 1 + 0.125 × 1.05.
    Voice fb(2);
    fb.in.feedback_amount = 0.5;
    fb.in.lfo_target[2] = OSC1_FREQ;
    fb.in.lfo_depth[2] = 0.25;
    fb.in.lfo_freq[2] = 0.0;
    fb.state.lfo3_held_val = 0.5;
    fb.render();
    EXPECT_NEAR(fb.state.phase[0],
                one_step(440.0 * 1.5) + one_step(440.0 * (1.0 + 4.0 * 0.125 * 1.05)), 1e-14);
}

TEST(RenderFmVoice, ShapeModulationMovesTheOperatorBank) {
    // LFO 1 at +1 with depth 1 adds 3 to operator 1's morph: sine becomes the 50 % pulse.
    Voice v(20);
    v.in.lfo_target[0] = OSC1_SHAPE;
    v.in.lfo_depth[0] = 1.0;
    v.in.lfo_freq[0] = 0.0;
    v.in.pan[0] = 0.0;
    v.in.amp[1] = v.in.amp[2] = 0.0;
    v.render();
    double phase = 0.0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_NEAR(v.left(i), generate_wave_morphed_jit(phase, 3.0, 0.0, 440.0, SR) * 0.5, 1e-7);
        phase += TWO_PI * 440.0 * DT;
    }
}

TEST(RenderFmVoice, TargetsAppliedElsewhereChangeNothing) {
    Voice plain(64);
    plain.in.algorithm = 2;
    plain.render();
    for (int target : {8, 17, 18, 27, 28, 29, 30, 35, 36, 37, 99, -1}) {
        Voice v(64);
        v.in.algorithm = 2;
        v.in.lfo_target[0] = v.in.lfo_target[1] = v.in.lfo_target[2] = target;
        v.in.lfo_depth[0] = v.in.lfo_depth[1] = v.in.lfo_depth[2] = 1.0;
        v.state.lfo3_held_val = 0.7;
        v.render();
        EXPECT_EQ(v.out, plain.out) << target;
    }
}

// The mix level balances the two heard operators; at 0.5 the algorithm's weights hold.
TEST(RenderFmVoice, MixLevelBalancesTwoCarrierAlgorithms) {
    struct Case {
        int algorithm;
        double mix, weight_a, weight_b;
    };
    const Case cases[] = {{2, 0.5, 0.5, 0.5},   {2, 1.0, 0.0, 0.5},   {2, 0.0, 0.5, 0.0},
                          {2, 0.75, 0.25, 0.5}, {13, 0.25, 0.6, 0.2}, {0, 1.0, 1.0, 0.0}};
    for (const Case& c : cases) {
        Voice v(100);
        v.in.algorithm = c.algorithm;
        v.in.mix_level = c.mix;
        v.in.pan[0] = 0.0;
        v.in.pan[1] = 1.0;
        v.render();
        const auto a = free_operator(v.in, 0), b = free_operator(v.in, 1);
        for (int i = 0; i < 100; ++i) {
            ASSERT_NEAR(v.left(i), c.weight_a * a[i], 1e-6) << c.algorithm << " mix " << c.mix;
            ASSERT_NEAR(v.right(i), c.weight_b * b[i], 1e-6) << c.algorithm << " mix " << c.mix;
        }
    }
    // The "Mix Level" target moves it: LFO 1 at +1 with depth 0.5 takes 0.5 to 1.
    Voice v(100);
    v.in.algorithm = 2;
    v.in.lfo_target[0] = MIX_LEVEL;
    v.in.lfo_depth[0] = 0.5;
    v.in.pan[0] = 0.0;
    v.in.pan[1] = 1.0;
    v.render();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(v.left(i), 0.0f) << i;
}

// LFO 3 glides toward its held value with the coefficient 0.0001^tension per sample.
TEST(RenderFmVoice, Lfo3TensionGlide) {
    struct Case {
        double tension;
        int samples;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {1.0, 10000, 1.0 - std::exp(-1.0), 1e-4},
        {0.25, 1, 0.1, 1e-15},
        {0.5, 2, 0.01 + 0.99 * 0.01, 1e-15},
        {0.0005, 1, 1.0, 0.0},  // no glide
        {0.0, 1, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        Voice v(c.samples);
        v.in.lfo3_tension = c.tension;
        v.in.lfo_freq[2] = 0.0;
        v.state.lfo3_held_val = 1.0;
        v.render();
        EXPECT_NEAR(v.state.lfo3_smooth_val, c.expected, c.tolerance) << c.tension;
        EXPECT_EQ(v.state.lfo3_held_val, 1.0);
    }
}

// Each one-sample block starts with LFO 3 exactly at 2π, so it wraps and takes its next value.
std::vector<double> next_held_values(Voice& v, int count) {
    std::vector<double> held;
    v.set_length(1);
    v.in.lfo_freq[2] = 1.0;
    for (int k = 0; k < count; ++k) {
        v.state.lfo_phase[2] = TWO_PI;
        v.render();
        held.push_back(v.state.lfo3_held_val);
    }
    return held;
}

TEST(RenderFmVoice, Lfo3LoopRepeatsItsSteps) {
    Voice v;
    v.in.lfo3_loop_enabled = true;
    v.in.lfo3_loop_steps = 4;
    EXPECT_EQ(
        next_held_values(v, 5),
        (std::vector<double>{deterministic_noise(1), deterministic_noise(2), deterministic_noise(3),
                             deterministic_noise(0), deterministic_noise(1)}));

    // Seed offsets the indices; unipolar uses the hash's [0, 1) form.
    Voice u;
    u.in.lfo3_loop_enabled = true;
    u.in.lfo3_loop_steps = 3;
    u.in.lfo3_loop_seed = 1000;
    u.in.lfo3_unipolar = true;
    EXPECT_EQ(next_held_values(u, 3),
              (std::vector<double>{deterministic_noise(1001, true), deterministic_noise(1002, true),
                                   deterministic_noise(1000, true)}));

    // Fewer steps than the current index: the floor modulo brings it back into the loop.
    Voice s;
    s.in.lfo3_loop_enabled = true;
    s.in.lfo3_loop_steps = 4;
    s.state.lfo3_step_index = 10;
    next_held_values(s, 1);
    EXPECT_EQ(s.state.lfo3_step_index, 3);
    s.in.lfo3_loop_steps = 0;  // treated as one step
    next_held_values(s, 1);
    EXPECT_EQ(s.state.lfo3_step_index, 0);
}

TEST(RenderFmVoice, Lfo3RandomValuesComeFromTheEngineSource) {
    Voice v;
    seed_engine_random(1234);
    const auto bipolar = next_held_values(v, 3);
    v.in.lfo3_unipolar = true;
    const auto unipolar = next_held_values(v, 2);
    seed_engine_random(1234);
    for (double x : bipolar) EXPECT_EQ(x, engine_random_uniform(-1.0, 1.0));
    for (double x : unipolar) EXPECT_EQ(x, engine_random_uniform(0.0, 1.0));

    // Rate 0: the value is held for ever.
    Voice hold(5000);
    hold.in.lfo_freq[2] = 0.0;
    hold.state.lfo3_held_val = 0.25;
    hold.state.lfo_phase[2] = 1.0;
    hold.render();
    EXPECT_EQ(hold.state.lfo3_held_val, 0.25);
    EXPECT_EQ(hold.state.lfo_phase[2], 1.0);
}

// Deep FM swings operator frequencies far below 0 and above the sample rate: phases run backwards
// or leap several cycles per sample (one wrap only), and the sound stays finite.
TEST(RenderFmVoice, DeepFmStaysFinite) {
    for (int algorithm : {0, 5, 8, 15}) {
        Voice v(4096);
        v.in.algorithm = algorithm;
        v.in.limited_fm_amount = 200.0;
        v.in.feedback_amount = 1.0;
        v.in.amp[1] = 1.0;
        v.in.amp[2] = 1.0;
        v.render();
        for (float s : v.out) ASSERT_TRUE(std::isfinite(s)) << algorithm;
        EXPECT_TRUE(std::isfinite(v.state.phase[0])) << algorithm;
    }
}

}  // namespace
}  // namespace zarvo
