/*
 * Checks the envelope's stage lengths, curves and transitions by rendering samples and comparing
 * them with closed-form exponentials. A test triggers an envelope, renders it through
 * process_block, directly or in pieces through the render helper, and then reads the state, level
 * and counters the envelope keeps between calls. Because that state carries over, the order of
 * trigger, rendering and release_trigger decides which stage a test sees. With the default times
 * at 44100 Hz, attack lasts 4410 samples, decay 8820 and release 22050, which the expected indices
 * rely on.
 */
#include "engine/adsr_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarvo {
namespace {

// Renders `n` samples in blocks of at most `block` and returns them joined.
std::vector<float> render(ADSREnvelope& env, int n, int block = 512) {
    std::vector<float> out;
    while (n > 0) {
        const int len = std::min(n, block);
        const std::vector<float> part = env.process_block(len);
        out.insert(out.end(), part.begin(), part.end());
        n -= len;
    }
    return out;
}

TEST(AdsrEnvelope, StageLengthsTruncate) {
    const ADSREnvelope env;
    // Durations are cut to whole samples but never below one: 0.00001 s is 0.441 of a sample and
    // still gives 1, as do zero, negative and NaN times.
    const std::pair<double, long long> cases[] = {
        {0.7, 30869},  // 0.7 × 44100 is just below 30870 in double precision
        {0.1, 4410},  {1.0, 44100}, {0.00001, 1},
        {0.0, 1},     {-2.0, 1},    {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (auto [seconds, samples] : cases) EXPECT_EQ(env.stage_samples(seconds), samples) << seconds;
    // Converting an infinite double to an integer is undefined in C++, so an infinite time has to
    // end as a very large finite count.
    EXPECT_GT(env.stage_samples(std::numeric_limits<double>::infinity()), 1LL << 60);
}

TEST(AdsrEnvelope, AttackCurveFromZero) {
    ADSREnvelope env;
    env.trigger();
    EXPECT_EQ(env.total_samples_in_state, 4410);
    const std::vector<float> out = render(env, 4410);
    for (int k : {0, 1, 100, 2205, 4409}) {
        EXPECT_FLOAT_EQ(out[k], static_cast<float>(1.0 - std::exp(-4.0 * k / 4410.0))) << k;
    }
    EXPECT_EQ(out[0], 0.0f);
    // The last attack sample is number 4409, and 1 − e^(−4 × 4409/4410) ≈ 0.98167. The state has
    // already moved on to decay, though no decay sample has been rendered.
    EXPECT_NEAR(env.current_level, 0.98167, 1e-5);  // the attack never quite reaches 1
    EXPECT_EQ(env.state, EnvelopeState::decay);
}

TEST(AdsrEnvelope, StagesChangeInsideTheBlock) {
    {
        SCOPED_TRACE("300 attack samples left in a block of 512");
        ADSREnvelope env;
        env.trigger();
        // 4110 = 30 × 137 samples leave 300 of the 4410 in the attack, so the next block crosses
        // into decay at index 300.
        render(env, 4110, 137);
        const std::vector<float> out = env.process_block(512);
        EXPECT_FLOAT_EQ(out[299], static_cast<float>(1.0 - std::exp(-4.0 * 4409 / 4410.0)));
        EXPECT_EQ(out[300], 1.0f);  // the decay starts at exactly 1
        // Index 511 is decay sample 511 − 300 = 211, and 212 samples of the stage are then used
        // up.
        EXPECT_FLOAT_EQ(out[511], static_cast<float>(0.7 + 0.3 * std::exp(-4.0 * 211 / 8820.0)));
        EXPECT_EQ(env.state, EnvelopeState::decay);
        EXPECT_EQ(env.samples_in_state, 212);
    }
    {
        SCOPED_TRACE("attack shorter than a sample, then decay and sustain in one block");
        ADSREnvelope env(1000);
        // At 1000 Hz this is 0.01 of a sample, raised to one. Index 0 is therefore the whole
        // attack, 1 to 10 the decay, and the sustain begins at 11.
        env.attack = 0.00001;
        env.decay = 0.01;  // 10 samples
        env.sustain = 0.4;
        env.trigger();
        const std::vector<float> out = env.process_block(32);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 1.0f);
        EXPECT_FLOAT_EQ(out[10], static_cast<float>(0.4 + 0.6 * std::exp(-4.0 * 9 / 10.0)));
        for (int k = 11; k < 32; ++k) EXPECT_EQ(out[k], 0.4f) << k;
        EXPECT_EQ(env.state, EnvelopeState::sustain);
        EXPECT_EQ(env.current_level, 0.4);
    }
}

TEST(AdsrEnvelope, OneBlockEqualsTheSameSamplesInSmallerBlocks) {
    auto make = [] {
        ADSREnvelope env;
        env.attack = 0.003;
        env.decay = 0.005;
        env.release = 0.004;
        env.trigger();
        return env;
    };
    ADSREnvelope whole = make(), split = make();
    std::vector<float> a = render(whole, 600, 600);
    // The stages last 132, 220 and 176 samples, and neither 7 nor 33 divides the points where they
    // change, so the split run also crosses stages inside blocks. Exact equality requires that
    // levels do not depend on where blocks are cut.
    std::vector<float> b = render(split, 600, 7);
    whole.release_trigger();
    split.release_trigger();
    const std::vector<float> a2 = render(whole, 400, 400), b2 = render(split, 400, 33);
    a.insert(a.end(), a2.begin(), a2.end());
    b.insert(b.end(), b2.begin(), b2.end());
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.current_level, split.current_level);
    EXPECT_EQ(whole.state, split.state);
}

TEST(AdsrEnvelope, ReleaseStartsFromTheCurrentLevel) {
    {
        SCOPED_TRACE("during the attack");
        ADSREnvelope env;
        env.trigger();
        render(env, 764);  // 1 − e^(−4 × 764/4410) ≈ 0.5
        const double level = env.current_level;
        EXPECT_NEAR(level, 0.5, 0.001);
        env.release_trigger();
        // The release scales its exponential by the level of the last rendered sample, so its
        // first sample repeats that level and there is no jump.
        EXPECT_EQ(env.release_start_level, level);
        EXPECT_EQ(env.total_samples_in_state, 22050);
        const std::vector<float> out = env.process_block(64);
        EXPECT_EQ(out[0], static_cast<float>(level));
        EXPECT_FLOAT_EQ(out[63], static_cast<float>(level * std::exp(-4.0 * 63 / 22050.0)));
    }
    {
        SCOPED_TRACE("during the sustain, after the sustain level changed");
        ADSREnvelope env;
        env.trigger();
        // Attack and decay together take 13230 samples, so 20000 end well inside the sustain.
        render(env, 20000);
        EXPECT_EQ(env.state, EnvelopeState::sustain);
        EXPECT_EQ(env.current_level, 0.7);
        // The sustain level is read while rendering, so a change shows in the next block, and the
        // release then starts from the new level.
        env.sustain = 0.2;
        EXPECT_EQ(env.process_block(16)[0], 0.2f);
        env.release_trigger();
        EXPECT_EQ(env.release_start_level, 0.2);
    }
}

TEST(AdsrEnvelope, ReleaseRunsOutToSilence) {
    ADSREnvelope env;
    env.release = 0.01;  // 441 samples
    env.trigger();
    render(env, 20000);
    env.release_trigger();
    // The filler 9 shows that silence is really written to the caller's buffer, both after the
    // release ends and, further down, when the envelope is already idle.
    std::vector<float> out(1024, 9.0f);
    env.process_block(1024, out.data());
    // The last release sample is still about 0.7 × e^(−4) ≈ 0.013; the next one drops to exactly
    // zero.
    EXPECT_NEAR(out[440], 0.7 * 0.0183, 0.001);
    for (int k = 441; k < 1024; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    EXPECT_FALSE(env.is_active());
    EXPECT_EQ(env.current_level, 0.0);
    std::fill(out.begin(), out.end(), 9.0f);
    env.process_block(1024, out.data());
    EXPECT_EQ(out, std::vector<float>(1024, 0.0f));
}

TEST(AdsrEnvelope, IdleIgnoresReleaseAndRetriggerRestartsFromZero) {
    ADSREnvelope env;
    env.release_trigger();
    EXPECT_EQ(env.state, EnvelopeState::idle);
    EXPECT_FALSE(env.is_active());
    EXPECT_EQ(env.process_block(8), std::vector<float>(8, 0.0f));

    env.trigger();
    render(env, 20000);
    env.release_trigger();
    render(env, 1000);
    EXPECT_TRUE(env.is_active());  // still releasing
    // After 1000 release samples the level is still near 0.58, yet the new attack starts from zero
    // and does not continue from there.
    env.trigger();
    EXPECT_EQ(env.state, EnvelopeState::attack);
    const std::vector<float> out = env.process_block(4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[1], 0.0f);
}

TEST(AdsrEnvelope, StateNames) {
    EXPECT_STREQ(envelope_state_name(EnvelopeState::idle), "idle");
    EXPECT_STREQ(envelope_state_name(EnvelopeState::release), "release");
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

// The stages take their exponential from the engine's own table form, not the library: every
// level of long attack, decay and release stages must still round to the library rule's float.
TEST(AdsrEnvelope, LevelsMatchTheLibraryExponentialRule) {
    // The long stages sample the exponential densely, and the comparison is exact after rounding
    // to float, so the table form may differ from the library only where that rounding hides it.
    ADSREnvelope env;
    env.attack = 1.3;
    env.decay = 2.1;
    env.sustain = 0.37;
    env.release = 3.7;
    env.trigger();
    const long long a = env.stage_samples(env.attack), d = env.stage_samples(env.decay);
    const std::vector<float> rise = render(env, static_cast<int>(a + d), 500);
    // At most three mismatches are reported, and the count carries over into the release loop, so
    // three in the rise skip the fall check.
    int bad = 0;
    for (long long k = 0; k < a + d && bad < 3; ++k) {
        // −4.0 makes the product a double before it is divided by the whole-number stage length,
        // so no integer division takes place. The factor 0.63 is 1 − 0.37, the drop from peak to
        // sustain.
        const double want =
            k < a ? 1.0 - std::exp(-4.0 * k / a) : 0.37 + 0.63 * std::exp(-4.0 * (k - a) / d);
        if (rise[k] != static_cast<float>(want)) {
            ADD_FAILURE() << "rise " << k;
            ++bad;
        }
    }
    env.release_trigger();
    // Exactly the attack and decay were rendered and no sustain sample, so the starting level is
    // taken from the envelope, not assumed to be 0.37.
    const double start = env.release_start_level;
    const long long r = env.stage_samples(env.release);
    const std::vector<float> fall = render(env, static_cast<int>(r), 333);
    for (long long k = 0; k < r && bad < 3; ++k) {
        if (fall[k] != static_cast<float>(start * std::exp(-4.0 * k / r))) {
            ADD_FAILURE() << "fall " << k;
            ++bad;
        }
    }
}

}  // namespace
}  // namespace zarvo
