/*
 * Checks the conversion of float samples to 16-bit integers, one at a time and by block. Cleaning
 * comes first: NaN becomes 0 and values outside -1 to 1 are clipped. Scaling by 32767 and cutting
 * off the fraction follow.
 */
#include "file_io/pcm16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace zarvo {
namespace {

// 0.99999 * 32767 is about 32766.67, which gives 32766 where rounding would give 32767.
TEST(Pcm16, ConvertsByTruncationAfterCleanUp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        std::int16_t out;
    };
    // clang-format off
    const Case cases[] = {
        {1.0f, 32767},     {-1.0f, -32767},  // full scale is symmetric: never −32768
        {0.5f, 16383},     {-0.5f, -16383},  // truncation, not rounding
        {0.99999f, 32766}, {0.0f, 0},
        {1e-5f, 0},        {-1e-5f, 0},      // toward zero on both sides
        {1.5f, 32767},     {-7.0f, -32767},  // clipped
        {inf, 32767},      {-inf, -32767},   // non-finite values are cleaned, not errors
        {nan, 0},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(float_to_pcm16(c.in), c.out) << "input " << c.in;
}

TEST(Pcm16, CleanBlockLeavesOnlySamplesInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> block = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.25f, -0.25f};
    clean_block(block.data(), block.size());
    EXPECT_EQ(block, (std::vector<float>{0.0f, 1.0f, -1.0f, 1.0f, -0.25f}));

    std::vector<std::int16_t> pcm(block.size());
    floats_to_pcm16(block.data(), pcm.data(), block.size());
    // -0.25 * 32767 is -8191.75, cut toward zero to -8191.
    EXPECT_EQ(pcm, (std::vector<std::int16_t>{0, 32767, -32767, 32767, -8191}));
}

}  // namespace
}  // namespace zarvo
