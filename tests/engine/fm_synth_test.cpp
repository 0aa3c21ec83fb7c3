/*
 * Drives a single voice through its public fields and block calls, and checks tuning, glide,
 * envelopes, modulation and note lifetime. A typical test sets fields, calls trigger_note and then
 * generate_samples, because several values, such as glided frequencies and floored envelope times,
 * are refreshed when a block is rendered rather than when they are set. Many checks read the
 * voice's state afterwards instead of its sound. With a glide time set, a new pitch is taken at
 * once by an idle voice but approached block by block by a sounding one.
 */
#include "engine/fm_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/basic_wave.h"
#include "engine/tuning.h"

namespace zarvo {
namespace {

// Frames per block; the output interleaves left and right, so a block holds 2 · N floats.
constexpr int N = 512;

TEST(FMSynth, OperatorTuning) {
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    struct Case {
        const char* what;
        double note;
        bool fixed1, fixed2, sync;
        int cents1, cents2;
        double f1, f2, f3;
    };
    // Fixed mode still follows the note, scaled against 261.63 Hz: 440 · 523.26 / 261.63 = 880.
    // With sync on, operator 2 gets the ratio, 300 · 2 = 600, but not while it is fixed: 220 · 2 =
    // 440 comes from the note alone.
    const Case cases[] = {
        {"fixed operator 1 at C5", 523.26, true, false, false, 0, 0, 880.0, 523.26, 523.26},
        {"fixed operator 1 at C4", 261.63, true, false, false, 0, 0, 440.0, 261.63, 261.63},
        {"sync ratio and cents", 300.0, false, false, true, 0, 100, 300.0, 600.0 * semitone, 300.0},
        {"sync off", 300.0, false, false, false, 0, 0, 300.0, 300.0, 300.0},
        {"sync on, operator 2 fixed", 523.26, false, true, true, 0, 0, 523.26, 440.0, 523.26},
        {"cents down", 440.0, false, false, false, -1200, 0, 220.0, 440.0, 440.0},
    };
    for (const Case& c : cases) {
        FMSynth v;
        v.osc1_fixed_mode = c.fixed1;
        v.osc1_fixed_freq = 440.0;
        v.osc2_fixed_mode = c.fixed2;
        v.osc2_fixed_freq = 220.0;
        v.hard_sync_enabled = c.sync;
        v.hard_sync_ratio = 2.0;
        v.osc1_cents = c.cents1;
        v.osc2_cents = c.cents2;
        v.set_frequency(c.note);
        EXPECT_NEAR(v.osc1_frequency, c.f1, 1e-9) << c.what;
        EXPECT_NEAR(v.osc2_frequency, c.f2, 1e-9) << c.what;
        EXPECT_NEAR(v.osc3_frequency, c.f3, 1e-9) << c.what;
    }
}

TEST(FMSynth, FmAmountIsLimitedBelowNyquist) {
    struct Case {
        double fm, f1, f2, f3, expected;
    };
    // The limit is the room left above operator 1 divided by the faster modulator's frequency:
    // (22050 − 440) / 220 = 98.23. Room below zero gives 0.
    const Case cases[] = {
        {5.0, 440.0, 220.0, 110.0, 5.0},        // the limit, 98.23, is far away
        {5.0, 20000.0, 10000.0, 110.0, 0.205},  // (22050 − 20000) / 10000
        {5.0, 20000.0, 110.0, 10000.0, 0.205},  // operator 3 is the faster modulator
        {5.0, 30000.0, 220.0, 110.0, 0.0},      // carrier above Nyquist
        {5.0, 440.0, 0.0, -5.0, 5.0},           // no positive modulator: no limit
    };
    for (const Case& c : cases) {
        FMSynth v;
        v.fm_amount = c.fm;
        v.osc1_frequency = c.f1;
        v.osc2_frequency = c.f2;
        v.osc3_frequency = c.f3;
        EXPECT_NEAR(v.get_limited_fm_amount(), c.expected, 1e-12) << c.f1 << " " << c.f2;
    }
}

TEST(FMSynth, GlideStepsOncePerBlock) {
    FMSynth v;
    v.glide_time = 0.1;
    v.set_frequency(440.0);  // idle: starts right on the note
    EXPECT_EQ(v.current_base_freq, 440.0);
    v.trigger_note();
    v.set_frequency(880.0);  // sounding: glides
    EXPECT_EQ(v.current_base_freq, 440.0);
    v.generate_samples(N);
    // One 512-frame block moves by 1 − exp(−512 / (44100 · 0.1)) = 0.10962 of the distance: 440 +
    // 0.10962 · 440 ≈ 488.23.
    EXPECT_NEAR(v.current_base_freq, 488.23, 0.005);
    EXPECT_NEAR(v.osc1_frequency, v.current_base_freq, 1e-12);
    EXPECT_NEAR(v.osc2_frequency, 2.0 * v.current_base_freq, 1e-12);
    double before = v.current_base_freq;
    v.generate_samples(N);  // each block closes 10.96 % of the remaining distance
    EXPECT_NEAR((v.current_base_freq - before) / (880.0 - before), 0.1096, 1e-4);

    // Within 0.01 Hz it snaps.
    v.current_base_freq = 879.995;
    // An ordinary step from 879.995 would close about a tenth of the gap and stop short of 880, so
    // the exact match shows the snap.
    v.generate_samples(N);
    EXPECT_EQ(v.current_base_freq, 880.0);

    // Without glide a new note is taken at once.
    FMSynth plain;
    plain.trigger_note();
    plain.set_frequency(300.0);
    EXPECT_EQ(plain.current_base_freq, 300.0);
    EXPECT_EQ(plain.osc1_frequency, 300.0);
}

TEST(FMSynth, MasterEnvelopeFloorsApplyWhileSounding) {
    FMSynth idle;
    idle.set_master_envelope(0.0, 0.0, 0.4, 0.0);
    EXPECT_EQ(idle.envelope.attack, 0.0);
    idle.trigger_note();
    // The trigger uses the stored zero before a block has applied the floors, and the attack still
    // needs a length of one sample.
    EXPECT_EQ(idle.envelope.total_samples_in_state, 1);  // a one-sample attack
    idle.generate_samples(N);
    EXPECT_EQ(idle.envelope.attack, 0.01);
    EXPECT_EQ(idle.envelope.decay, 0.01);
    EXPECT_EQ(idle.envelope.release, 0.01);
    EXPECT_EQ(idle.envelope.sustain, 0.4);

    FMSynth sounding;
    sounding.trigger_note();
    sounding.generate_samples(N);
    sounding.set_master_envelope(0.0, 0.3, 0.5, 0.2);
    sounding.generate_samples(N);
    // The zero attack is raised to 0.01 for a sounding voice too, while 0.3, above the floor,
    // passes unchanged.
    EXPECT_EQ(sounding.envelope.attack, 0.01);
    EXPECT_EQ(sounding.envelope.decay, 0.3);
}

// The master-envelope targets take each LFO once per block: a sine of LFO 1 and 2's phases
// (whatever their shapes) and LFO 3's glided value, times the depth.
TEST(FMSynth, LfosModulateTheMasterEnvelopePerBlock) {
    struct Case {
        int lfo;  // 1, 2 or 3
        int target;
        double phase_or_value, depth;
        double attack, decay, sustain, release;
    };
    const double s1 = std::sin(1.0);
    // The last four columns start from the defaults 0.05, 0.2, 0.7 and 0.5. For LFO 3 on decay,
    // 0.2 + (−0.5 · 0.2) = 0.1; on release, 0.5 − 1 is floored to 0.01.
    const Case cases[] = {
        {1, MST_SUS, 1.0, 0.2, 0.05, 0.2, 0.7 + 0.2 * s1, 0.5},
        {1, MST_SUS, M_PI / 2, 0.5, 0.05, 0.2, 1.0, 0.5},   // clamped to 1
        {2, MST_SUS, -M_PI / 2, 1.0, 0.05, 0.2, 0.0, 0.5},  // clamped to 0
        {2, MST_ATK, 1.0, 0.1, 0.05 + 0.1 * s1, 0.2, 0.7, 0.5},
        {3, MST_DEC, -0.5, 0.2, 0.05, 0.1, 0.7, 0.5},
        {3, MST_REL, -1.0, 1.0, 0.05, 0.2, 0.7, 0.01},  // floored
        {1, OSC1_FREQ, 1.0, 1.0, 0.05, 0.2, 0.7, 0.5},  // not an envelope target
    };
    for (const Case& c : cases) {
        FMSynth v;
        v.lfo_shape = v.lfo2_shape = 4.0;  // a pulse: the sine is taken all the same
        // Zero rates hold the phases where the rows put them, so the sine taken by the block is
        // known exactly.
        v.lfo_frequency = v.lfo2_frequency = 0.0;
        if (c.lfo == 1) {
            v.lfo_target = c.target;
            v.lfo_depth = c.depth;
            v.lfo_phase = c.phase_or_value;
        } else if (c.lfo == 2) {
            v.lfo2_target = c.target;
            v.lfo2_depth = c.depth;
            v.lfo2_phase = c.phase_or_value;
        } else {
            v.lfo3_target = c.target;
            v.lfo3_depth = c.depth;
            // Equal held and smoothed values leave the glide nothing to do, and the zero rate
            // below keeps the phase from wrapping and drawing a new held value.
            v.lfo3_held_val = v.lfo3_smooth_val = c.phase_or_value;
            v.lfo3_frequency = 0.0;
        }
        v.trigger_note();
        v.generate_samples(N);
        EXPECT_NEAR(v.envelope.attack, c.attack, 1e-12) << c.lfo << " " << c.target;
        EXPECT_NEAR(v.envelope.decay, c.decay, 1e-12) << c.lfo << " " << c.target;
        EXPECT_NEAR(v.envelope.sustain, c.sustain, 1e-12) << c.lfo << " " << c.target;
        EXPECT_NEAR(v.envelope.release, c.release, 1e-12) << c.lfo << " " << c.target;
    }
}

double peak(const std::vector<float>& block) {
    float p = 0.0f;
    for (float s : block) p = std::max(p, std::fabs(s));
    return p;
}

TEST(FMSynth, FallsSilentAfterItsRelease) {
    FMSynth v;
    v.set_master_envelope(0.01, 0.05, 0.7, 0.02);  // 882-sample release
    v.set_frequency(220.0);
    v.trigger_note();
    EXPECT_TRUE(v.active);
    EXPECT_GT(peak(v.generate_samples(N)), 0.01);
    v.release_note();
    int blocks = 0;
    // The 882-sample release takes one whole block and 370 samples of the next; the cap of 20
    // keeps a voice that never frees itself from looping forever.
    while (v.active && blocks < 20) {
        v.generate_samples(N);
        ++blocks;
    }
    EXPECT_FALSE(v.active);
    EXPECT_FALSE(v.envelope.is_active());
    // The release ends inside the second block, whose peak is still above the threshold; the
    // third, silent block frees the voice.
    EXPECT_EQ(blocks, 3);

    // A silent voice renders zeros and advances nothing.
    const double phases[] = {v.osc1_phase, v.osc2_phase, v.osc3_phase,
                             v.lfo_phase,  v.lfo2_phase, v.lfo3_phase};
    // A pending glide to 500 Hz would move the base frequency if the silent voice still stepped
    // it; the last check expects it to stay at 220.
    v.target_base_freq = 500.0;
    v.glide_time = 0.5;
    const std::vector<float> silent = v.generate_samples(N);
    EXPECT_EQ(peak(silent), 0.0);
    EXPECT_EQ(silent.size(), 2u * N);
    const double after[] = {v.osc1_phase, v.osc2_phase, v.osc3_phase,
                            v.lfo_phase,  v.lfo2_phase, v.lfo3_phase};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(after[k], phases[k]) << k;
    EXPECT_EQ(v.current_base_freq, 220.0);
}

TEST(FMSynth, NoteOnResetsOperatorsButKeepsMemoriesAndLfo3) {
    FMSynth v;
    // Connection 15 feeds operator 2 back into itself, which gives that memory a nonzero value to
    // keep.
    v.algorithm = 15;
    v.lfo_retrig = true;
    v.lfo_start_phase = 0.25;
    v.lfo3_frequency = 50.0;
    v.trigger_note();
    v.generate_samples(N);
    v.generate_samples(N);
    const double fb = v.fb_state_o2, lfo2 = v.lfo2_phase, lfo3 = v.lfo3_phase;
    // A zero memory would make the later equality pass even for a voice that clears it.
    ASSERT_NE(fb, 0.0);
    v.trigger_note();
    EXPECT_EQ(v.osc1_phase, 0.0);
    EXPECT_EQ(v.osc2_phase, 0.0);
    EXPECT_EQ(v.osc3_phase, 0.0);
    EXPECT_EQ(v.lfo_phase, 0.25 * TWO_PI);
    EXPECT_EQ(v.lfo2_phase, lfo2);  // no retrigger
    EXPECT_EQ(v.lfo3_phase, lfo3);
    EXPECT_EQ(v.fb_state_o2, fb);
    EXPECT_EQ(v.envelope.state, EnvelopeState::attack);
    EXPECT_EQ(v.osc2_adsr.state, EnvelopeState::attack);
}

TEST(FMSynth, BlocksMatchTheRendererAndScratchGrows) {
    FMSynth v;
    v.trigger_note();
    const std::vector<float> small = v.generate_samples(64);
    const std::vector<float> big = v.generate_samples(2048);  // larger than the initial scratch
    EXPECT_EQ(big.size(), 4096u);
    EXPECT_GT(peak(big), 0.0);
    EXPECT_EQ(small[0], 0.0f);  // every envelope starts at 0
    for (float s : big) ASSERT_TRUE(std::isfinite(s));
}

TEST(FMSynth, SetFieldConvertsToTheFieldsType) {
    FMSynth v;
    v.set_field(&FMSynth::osc2_pan, 0.25);
    EXPECT_EQ(v.osc2_pan, 0.25);
    v.set_field(&FMSynth::algorithm, 7.9);  // integers truncate toward zero
    EXPECT_EQ(v.algorithm, 7);
    // Truncation takes −3.7 to −3, where a floor would give −4.
    v.set_field(&FMSynth::osc1_cents, -3.7);
    EXPECT_EQ(v.osc1_cents, -3);
    // A plain cast of 1e30 to long long is undefined in C++, so the conversion must limit the
    // value first.
    v.set_field(&FMSynth::lfo3_loop_steps, 1e30);  // saturates
    EXPECT_EQ(v.lfo3_loop_steps, std::numeric_limits<long long>::max());
    v.set_field(&FMSynth::lfo3_unipolar, 1.0);
    EXPECT_TRUE(v.lfo3_unipolar);
    v.set_field(&FMSynth::hard_sync_enabled, 0.0);
    EXPECT_FALSE(v.hard_sync_enabled);
}

}  // namespace
}  // namespace zarvo
