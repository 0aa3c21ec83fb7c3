#include "chain/stereo_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace zarvo {
namespace {

constexpr int kRate = 44100;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<float> noise_block(int frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> block(2 * static_cast<std::size_t>(frames));
    for (float& x : block) x = d(gen);
    return block;
}

TEST(StereoDelayBypass, SwitchedOffDelayLeavesEverythingStill) {
    StereoDelay delay(kRate);
    EXPECT_EQ(delay.max_len, 88200);
    EXPECT_EQ(delay.current_delays[0], 17640.0);
    EXPECT_EQ(delay.current_delays[1], 22050.0);
    delay.feedback = 0.001;  // at the threshold still counts as off
    delay.mix = 0.0;
    delay.time1_ms = 100.0;
    delay.time2_ms = 250.0;
    delay.buffer[10] = 0.5f;  // old echo memory survives the bypass
    const std::vector<float> input = noise_block(512, 1);
    std::vector<float> block = input;
    delay.process(block.data(), 512, 1.0, -1.0);  // modulation is ignored while bypassed
    EXPECT_EQ(block, input);
    EXPECT_EQ(delay.write_idx, 0);
    EXPECT_EQ(delay.current_delays[0], 4410.0);
    EXPECT_EQ(delay.current_delays[1], 11025.0);
    EXPECT_EQ(delay.buffer[10], 0.5f);
    EXPECT_EQ(std::count(delay.buffer.begin(), delay.buffer.end(), 0.0f),
              static_cast<long>(delay.buffer.size()) - 1);
}

TEST(StereoDelayBypass, ZeroMixWithFeedbackKeepsFillingTheBuffer) {
    StereoDelay delay(kRate, 0.05);  // 2205 frames, so the write index wraps
    delay.mix = 0.0;
    delay.feedback = 0.3;
    const std::vector<float> input = noise_block(512, 2);
    for (int b = 1; b <= 6; ++b) {
        std::vector<float> block = input;
        delay.process(block.data(), 512);
        EXPECT_EQ(block, input);  // wet gain 0: only the dry signal is heard
        EXPECT_EQ(delay.write_idx, (b * 512) % 2205);
    }
    // The last block's first frame sits at 5 × 512 mod 2205 = 355, plus feedback.
    EXPECT_NE(delay.buffer[2 * 355], 0.0f);
}

// A glide factor of 1 makes the delay jump straight to its target, which exposes the clamps.
TEST(StereoDelayTimes, ModulationAndTimeClamps) {
    struct Case {
        const char* name;
        double time_ms, mod, expected_frames;
    };
    const Case cases[] = {
        {"plain", 400.0, 0.0, 17640.0},
        {"factor 0.5", 400.0, -1.0, 8820.0},
        {"factor floor at -1.8", 400.0, -1.8, 1764.0},
        {"factor floor below", 400.0, -5.0, 1764.0},
        {"factor ceiling at 6", 400.0, 6.0, 70560.0},
        {"factor ceiling above", 400.0, 100.0, 70560.0},
        {"longest time at factor 4", 2000.0, 6.0, 88190.0},
        {"NaN modulation takes the floor factor", 400.0, kNaN, 1764.0},
        {"NaN time takes one frame", kNaN, 0.0, 1.0},
        {"tiny time takes one frame", 0.001, 0.0, 1.0},
        {"negative time takes one frame", -50.0, 0.0, 1.0},
        {"infinite time takes the longest", kInf, 0.0, 88190.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoDelay delay(kRate);
        delay.mix = 0.5;
        delay.alpha = 1.0;
        delay.time1_ms = c.time_ms;
        delay.time2_ms = c.time_ms;
        std::vector<float> block(2 * 4, 0.0f);
        delay.process(block.data(), 4, c.mod, c.mod);
        EXPECT_NEAR(delay.current_delays[0], c.expected_frames, 1e-6);
        EXPECT_NEAR(delay.current_delays[1], c.expected_frames, 1e-6);
    }
}

TEST(StereoDelayTimes, TimeGlidesTowardItsTarget) {
    StereoDelay delay(kRate);
    delay.mix = 0.4;
    delay.time1_ms = 200.0;  // from 17640 toward 8820 frames
    std::vector<float> block(2 * 5000, 0.0f);
    delay.process(block.data(), 5000);
    // After 5000 frames at alpha 0.0002 the glide has closed 1 − e^−1 of the jump.
    const double closed = (17640.0 - delay.current_delays[0]) / (17640.0 - 8820.0);
    EXPECT_NEAR(closed, 1.0 - std::exp(-1.0), 1e-3);
    EXPECT_EQ(delay.current_delays[1], 22050.0);  // untouched time stays put
    for (int b = 0; b < 20; ++b) delay.process(block.data(), 5000);
    EXPECT_NEAR(delay.current_delays[0], 8820.0, 1e-4);
}

// An echo whose delay glides is resampled: a 1 kHz tone written at 400 ms and read while the
// time falls toward 200 ms plays back higher. The read head moves at 1 + 0.0002 × (c − 8820)
// frames per frame, which averages 2.214 over the first 4000 frames of the glide.
TEST(StereoDelayTimes, ShorteningTheTimeRaisesTheEchoPitch) {
    StereoDelay delay(kRate);
    delay.mix = 0.5;
    delay.feedback = 0.0;
    delay.time1_ms = 400.0;
    const int tone = 17640;
    std::vector<float> block(2 * tone);
    for (int i = 0; i < tone; ++i)
        block[2 * i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate));
    delay.process(block.data(), tone);
    delay.time1_ms = 200.0;
    std::vector<float> echo(2 * 4000, 0.0f);
    delay.process(echo.data(), 4000);
    int crossings = 0;
    for (int i = 1; i < 4000; ++i) crossings += (echo[2 * i - 2] < 0.0f) != (echo[2 * i] < 0.0f);
    const double echo_hz = crossings / 2.0 / (4000.0 / kRate);
    const double speed = 1.0 + 1.764 * (1.0 - std::exp(-0.8)) / 0.8;
    EXPECT_NEAR(echo_hz, 1000.0 * speed, 20.0);
}

// An impulse on the left, times 10 ms and 20 ms, mix and feedback 0.5, in a buffer short enough
// to wrap. The times start settled (set while bypassed), so echoes land on exact frames.
TEST(StereoDelayEchoes, StraightAndPingPongPaths) {
    struct Echo {
        int frame, channel;
        float level;
    };
    struct Case {
        bool ping_pong;
        std::vector<Echo> echoes;
    };
    const Case cases[] = {
        {false,
         {{441, 0, 0.5f},
          {882, 0, 0.25f},
          {1323, 0, 0.125f},
          {1764, 0, 0.0625f},
          {2205, 0, 0.03125f},
          {2646, 0, 0.015625f}}},
        // Left after time 1, then right after a further time 2, then left after time 1 again.
        {true, {{441, 0, 0.5f}, {1323, 1, 0.25f}, {1764, 0, 0.125f}, {2646, 1, 0.0625f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ping_pong ? "ping-pong" : "straight");
        StereoDelay delay(kRate, 0.05);
        delay.time1_ms = 10.0;
        delay.time2_ms = 20.0;
        delay.mix = 0.0;
        delay.feedback = 0.0;
        std::vector<float> none(2, 0.0f);
        delay.process(none.data(), 1);  // bypassed: settles the times on 441 and 882 frames
        delay.mix = 0.5;
        delay.feedback = 0.5;
        delay.ping_pong = c.ping_pong;

        const int frames = 3000;
        std::vector<float> out(2 * frames, 0.0f);
        out[0] = 1.0f;
        for (int start = 0; start < frames; start += 512) {
            delay.process(out.data() + 2 * start, std::min(512, frames - start));
        }
        EXPECT_FLOAT_EQ(out[0], 0.5f);  // the dry impulse at dry gain 0.5
        std::vector<float> expected(2 * frames, 0.0f);
        expected[0] = 0.5f;
        for (const Echo& e : c.echoes) expected[2 * e.frame + e.channel] = e.level;
        for (int i = 0; i < 2 * frames; ++i) {
            ASSERT_NEAR(out[i], expected[i], 1e-5) << "frame " << i / 2 << " channel " << i % 2;
        }
    }
}

TEST(StereoDelayEchoes, FeedbackIsClampedButTheWrittenSumIsNot) {
    StereoDelay delay(kRate, 0.05);
    delay.time1_ms = 10.0;
    delay.time2_ms = 10.0;
    delay.mix = 0.0;
    delay.feedback = 0.0;
    std::vector<float> none(2, 0.0f);
    delay.process(none.data(), 1);
    delay.mix = 0.5;
    delay.feedback = 0.95;
    std::vector<float> block(2 * 442, 0.0f);
    block[0] = 8.0f;
    block[2 * 441] = 3.0f;  // arrives together with the first echo of the 8
    delay.process(block.data(), 442);
    // Frame 441 writes its dry 3 plus the feedback 8 × 0.95, clamped to 1: 4 in all.
    EXPECT_EQ(delay.buffer[2 * 441], 4.0f);
}

// Zeros, huge values, NaN, infinities and noise. A non-finite sample passes through (the
// synthesizer cleans the output up), but it must not lodge in the buffer for good or hang.
TEST(StereoDelayBounds, HostileInputPassesOnceAndTheBufferRecovers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    enum Kind { zeros, huge, nan_burst, inf_burst, noise };
    for (Kind kind : {zeros, huge, nan_burst, inf_burst, noise}) {
        for (bool ping_pong : {false, true}) {
            SCOPED_TRACE("input kind " + std::to_string(kind) + (ping_pong ? " ping-pong" : ""));
            StereoDelay delay(kRate, 0.05);
            delay.mix = 0.5;
            delay.feedback = 0.9;
            delay.time1_ms = 7.3;  // between frames: reads interpolate
            delay.ping_pong = ping_pong;
            std::vector<float> block = noise_block(512, 5);
            for (int i = 0; i < 1024; ++i) {
                if (kind == zeros) block[i] = 0.0f;
                if (kind == huge) block[i] = i % 2 ? 1e5f : -1e5f;
                if (kind == nan_burst && i % 9 == 0) block[i] = nan;
                if (kind == inf_burst && i % 9 == 0) block[i] = i % 2 ? inf : -inf;
            }
            delay.process(block.data(), 512);
            if (kind == zeros || kind == huge || kind == noise) {
                for (float y : block) ASSERT_TRUE(std::isfinite(y));
            }
            // Two trips round the buffer of silence: the echoes of bad samples are gone.
            std::vector<float> silence(2 * 512);
            for (int b = 0; b < 10; ++b) {
                std::fill(silence.begin(), silence.end(), 0.0f);
                delay.process(silence.data(), 512);
            }
            for (float y : silence) ASSERT_TRUE(std::isfinite(y));
            for (float s : delay.buffer) ASSERT_TRUE(std::isfinite(s));
            if (kind == zeros) {
                for (float y : silence) ASSERT_EQ(y, 0.0f);
            }
        }
    }
}

TEST(StereoDelayBounds, BrokenDelayStateNeitherHangsNorStaysBroken) {
    struct Case {
        const char* name;
        double current;
        int write_idx;
    };
    const Case cases[] = {
        {"NaN delay", kNaN, 0},
        {"infinite delay", kInf, 0},
        {"huge delay", 1e300, 0},
        {"write index past the end", 441.0, 2205 * 3 + 7},
        {"negative write index", 441.0, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoDelay delay(kRate, 0.05);
        delay.mix = 0.5;
        delay.feedback = 0.5;
        delay.time1_ms = 10.0;
        delay.current_delays[0] = c.current;
        delay.write_idx = c.write_idx;
        std::vector<float> block = noise_block(512, 9);
        delay.process(block.data(), 512);
        for (float y : block) ASSERT_TRUE(std::isfinite(y));
        EXPECT_GE(delay.write_idx, 0);
        EXPECT_LT(delay.write_idx, 2205);
        if (!std::isfinite(c.current)) {
            EXPECT_NEAR(delay.current_delays[0], 441.0, 1e-9);
        }
    }
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

TEST(StereoDelayRest, AtRestASilentBlockMovesOnlyTheWritePosition) {
    struct Case {
        double mix, feedback;
        bool ping_pong;
    };
    for (const Case c : {Case{0.4, 0.5, false}, Case{0.5, 0.3, true}, Case{0.0, 0.0, false}}) {
        StereoDelay d(kRate, 0.05);
        d.mix = c.mix;
        d.feedback = c.feedback;
        d.ping_pong = c.ping_pong;
        d.time1_ms = 12.345;
        d.time2_ms = 7.77;
        std::vector<float> sound = noise_block(300, 3);
        d.process(sound.data(), 300, 0.2, -0.1);
        EXPECT_FALSE(d.at_rest(0.2, -0.1) && c.mix > 0.0) << "echoes still in the buffer";
        // Silence until the echoes are gone and the times have settled.
        std::vector<float> zeros(2 * 512, 0.0f);
        int blocks = 0;
        while (!d.at_rest(0.2, -0.1) && blocks < 20000) {
            std::fill(zeros.begin(), zeros.end(), 0.0f);
            d.process(zeros.data(), 512, 0.2, -0.1);
            ++blocks;
        }
        ASSERT_TRUE(d.at_rest(0.2, -0.1)) << c.mix;
        if (c.mix > 0.0) {
            EXPECT_FALSE(d.at_rest(0.3, -0.1)) << "another target sets the times moving";
        }

        StereoDelay processed = d, passed = d;
        for (int n : {512, 100, 1, 4000}) {
            std::vector<float> block(2 * static_cast<std::size_t>(n), 0.0f);
            processed.process(block.data(), n, 0.2, -0.1);
            EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.0f; }));
            passed.pass_silence(n);
            EXPECT_EQ(passed.write_idx, processed.write_idx) << n;
            EXPECT_EQ(passed.buffer, processed.buffer);
            EXPECT_EQ(passed.current_delays[0], processed.current_delays[0]);
            EXPECT_EQ(passed.current_delays[1], processed.current_delays[1]);
        }
    }
}

}  // namespace
}  // namespace zarvo
