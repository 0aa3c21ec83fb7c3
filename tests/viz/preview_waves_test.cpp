#include "viz/preview_waves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zarvo {
namespace {

constexpr double pi = std::numbers::pi;

TEST(DeterministicNoise, KnownValues) {
    EXPECT_NEAR(deterministic_noise(0), -0.0798144, 5e-8);
    EXPECT_NEAR(deterministic_noise(1), -0.3475659, 5e-8);
    EXPECT_NEAR(deterministic_noise(2), 0.5480905, 5e-8);
}

// Values at a single phase t (n_points = 1, phase_offset = t), one row per shape region.
TEST(PreviewWave, ShapeTableAndBoundariesBelongToTheLowerRow) {
    struct Case {
        double pos, t, expected;
    };
    const double s = std::sin(2 * pi * 0.3);  // sine at t = 0.3
    const double knot4 = static_cast<float>(deterministic_noise(4));
    const double knot5 = static_cast<float>(deterministic_noise(5));
    const double rect07 = 2 * std::fabs(std::sin(2 * pi * 0.7)) - 1;
    const double seg = 0.8 * knot4 + 0.2 * knot5;  // 16 × 0.2625 = 4.2
    const Case cases[] = {
        {0.0, 0.3, s},
        {0.5, 0.3, 0.5 * s + 0.5 * (4 * 0.3 - 1)},
        {1.0, 0.3, 4 * 0.3 - 1},  // triangle, not the saw
        {2.0, 0.3, 2 * 0.3 - 1},  // saw
        {3.0, 0.3, 1.0},          // square, not the 20 % pulse
        {3.5, 0.3, 0.0},          // square +1 blended with pulse20 −1
        {4.0, 0.3, -1.0},         // 20 % pulse is low at 0.3
        {5.0, 0.7, -1.0},         // back to the square
        {6.0, 0.7, 1.0},          // 80 % pulse, exactly at 6
        {6.0001, 0.7, 0.9999 * rect07 + 0.0001 * std::tanh(3 * std::sin(2 * pi * 0.7))},
        {7.0, 0.3, std::tanh(3 * s)},
        {8.5, 0.7, -1.0},  // hard square
        {9.0, 0.7, -1.0},  // still the Rectify bank at 9
        {10.0, 0.2625, seg},
        {11.0, 0.2625, std::tanh(3 * seg)},
        {12.0, 0.2625, std::copysign(std::min(1.0, 1.5 * std::fabs(seg)), seg)},
        {-1.0, 0.3, s},  // below the scale: sine
        {15.0, 0.2625, std::copysign(std::min(1.0, 1.5 * std::fabs(seg)), seg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_NEAR(get_preview_wave(c.pos, 1, c.t)[0], c.expected, 1e-9);
    }
}

TEST(PreviewWave, PhaseGridNoiseEndAndFolding) {
    const auto sine = get_preview_wave(0, 4);
    ASSERT_EQ(sine.size(), 4u);
    EXPECT_NEAR(sine[0], 0.0, 1e-12);
    EXPECT_NEAR(sine[1], 1.0, 1e-12);
    EXPECT_NEAR(sine[2], 0.0, 1e-12);
    EXPECT_NEAR(sine[3], -1.0, 1e-12);
    // Two cycles from a quarter: t = 0.25, 0.75, 0.25, 0.75
    const auto two = get_preview_wave(0, 4, 0.25, 2.0);
    EXPECT_NEAR(two[2], 1.0, 1e-12);
    EXPECT_NEAR(two[3], -1.0, 1e-12);

    // The last noise segment runs toward knot 16, not back to knot 0.
    const double knot15 = static_cast<float>(deterministic_noise(15));
    const double knot16 = static_cast<float>(deterministic_noise(16));
    EXPECT_NEAR(get_preview_wave(10.0, 1, 15.5 / 16)[0], 0.5 * knot15 + 0.5 * knot16, 1e-12);

    const auto raw = get_preview_wave(2.0, 8);
    const auto barely = get_preview_wave(2.0, 8, 0.0, 1.0, 0.001);
    const auto folded = get_preview_wave(2.0, 8, 0.0, 1.0, 0.5);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(barely[i], raw[i]);
        EXPECT_NEAR(folded[i], std::sin(5.0 * raw[i]), 1e-12);
    }
}

TEST(LfoPreviewWave, ShapeTable) {
    struct Case {
        double pos, t, expected;
    };
    const double t = 0.3, s = std::sin(2 * pi * t);
    const double b = s + 0.35 * std::sin(6 * pi * t) + 0.2 * std::sin(10 * pi * t);
    const Case cases[] = {
        {0.0, t, 1 - 2 * t},
        {1.0, t, 4 * t - 1},
        {2.0, t, 2 * t - 1},
        {3.0, t, 1.0},
        {4.0, t, -1.0},
        {5.0, t, 1.0},
        {6.0, t, 2 * std::fabs(s) - 1},  // rectified, not the sine
        {6.5, t, 0.75 * s + 0.25 * b},   // squared blend weight
        {7.0, t, b},
        {7.5, t, 0.5 * b + 0.5 * std::tanh(2.5 * b)},
        {9.0, t, std::tanh(2.5 * b)},
        {-2.0, t, 1 - 2 * t},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_NEAR(get_lfo_preview_wave(c.pos, 1, c.t)[0], c.expected, 1e-12);
        EXPECT_NEAR(lfo_preview_value(c.pos, c.t), c.expected, 1e-9);
    }
}

TEST(LfoPreviewWave, RightAlignmentEndsOnTheCurrentPhase) {
    // Falling ramp over the two cycles before phase 0.25: raw phases −1.75 … 0.25.
    const auto w = get_lfo_preview_wave(0.0, 5, 0.25, 2.0, true);
    const double raw[] = {-1.75, -1.25, -0.75, -0.25, 0.25};
    for (int k = 0; k < 5; ++k) {
        const double t = raw[k] - std::floor(raw[k]);
        EXPECT_NEAR(w[k], 1 - 2 * t, 1e-12);
    }
    EXPECT_DOUBLE_EQ(w.back(), 0.5);
    // A single right-aligned point over one cycle is the shape at the phase itself.
    EXPECT_NEAR(get_lfo_preview_wave(2.0, 1, 0.4, 1.0, true)[0], 2 * 0.4 - 1, 1e-12);
}

TEST(LfoPreviewWave, Quantisation) {
    struct Case {
        double t, quantize, expected;  // rising ramp: value 2t − 1
    };
    const Case cases[] = {
        {0.85, 1.0, 0.5},                        // 0.7 → 0.5
        {0.45, 1.0, -0.5},                       // −0.1 → −0.5
        {0.85, 0.001, 0.7},                      // at or below 0.001: unchanged
        {0.85, 0.5, std::floor(0.7 * 17) / 17},  // 17 steps per unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantize);
        EXPECT_NEAR(get_lfo_preview_wave(2.0, 1, c.t, 1.0, false, c.quantize)[0], c.expected,
                    1e-12);
    }
}

}  // namespace
}  // namespace zarvo
