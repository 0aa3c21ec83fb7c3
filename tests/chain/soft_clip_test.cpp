#include "chain/soft_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zarvo {
namespace {

TEST(SoftClip, SaturatesEverySampleOfBothChannels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frames (left, right); the expected values are tanh(1.5 x).
    std::vector<float> block = {0.0f, 0.5f, -0.5f, 1.0f, 1e5f, -1e5f, nan, 0.25f};
    soft_clip_jit(block.data(), 4);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_FLOAT_EQ(block[1], 0.6351490f);
    EXPECT_FLOAT_EQ(block[2], -0.6351490f);
    EXPECT_FLOAT_EQ(block[3], 0.9051483f);
    EXPECT_EQ(block[4], 1.0f);
    EXPECT_EQ(block[5], -1.0f);
    EXPECT_TRUE(std::isnan(block[6]));  // left for the synthesizer's final clean-up
    EXPECT_FLOAT_EQ(block[7], 0.3583574f);
}

TEST(SoftClip, RandomLoudInputStaysWithinUnitRange) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> loud(-50.0f, 50.0f);
    std::vector<float> block(2 * 512);
    for (float& x : block) x = loud(gen);
    soft_clip_jit(block.data(), 512);
    for (float y : block) {
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LE(std::fabs(y), 1.0f);
    }
}

}  // namespace
}  // namespace zarvo
