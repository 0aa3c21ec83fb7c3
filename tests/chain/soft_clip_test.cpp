#include "chain/soft_clip.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/fast_math.h"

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

// Every path, on an odd number of samples (a tail shorter than a register) mixing quiet, loud,
// huge, subnormal and non-finite values so registers hold both tanh forms at once: the bits of
// the one-value rule.
TEST(SoftClip, EveryPathGivesTheOneValueBits) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> wide(-4.0f, 4.0f);
    std::vector<float> input(2 * 301 + 2);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = wide(gen) * (i % 5 == 0 ? 20.0f : 1.0f);
    }
    input[3] = std::numeric_limits<float>::quiet_NaN();
    input[10] = std::numeric_limits<float>::infinity();
    input[17] = -std::numeric_limits<float>::infinity();
    input[24] = 1e-40f;
    input[31] = 3e30f;
    std::vector<float> want = input;
    for (float& x : want) x = static_cast<float>(fast_tanh(1.5 * static_cast<double>(x)));
    for (SimdPath path : {SimdPath::off, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512}) {
        if (static_cast<int>(path) > static_cast<int>(widest_simd_path())) continue;
        SCOPED_TRACE(simd_path_name(path));
        std::vector<float> got = input;
        soft_clip_jit(got.data(), 301, path);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const bool tail = i >= 2 * 301;  // beyond the frames: untouched
            const float expected = tail ? input[i] : want[i];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected))
                << i << ": " << input[i];
        }
    }
}

}  // namespace
}  // namespace zarvo
