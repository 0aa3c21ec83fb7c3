/*
 * Checks the chain of LFO shapes at hand-worked points, the joins between neighbouring shapes and
 * the clamping of the shape position. Whole positions give one shape and fractions blend towards
 * the next; just past position 6 the wave jumps instead. Inputs are cycle fractions that a helper
 * turns into radians.
 */
#include "engine/lfo_wave.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarvo {
namespace {

double lfo(double cycles, double shape) {
    return generate_lfo_wave_jit(TWO_PI * cycles, shape);
}

TEST(LfoWave, ValuesAlongTheShapeChain) {
    struct Case {
        double shape, cycles, expected;
    };
    // At 3.5 and cycle 0.3 the square gives 1 and the quarter pulse −1; their even blend is 0.
    const Case cases[] = {
        // falling ramp, triangle, rising ramp, half ramp and half square
        {0.0, 0.0, 1.0},
        {0.0, 0.75, -0.5},
        {1.0, 0.0, -1.0},
        {1.0, 0.5, 1.0},
        {2.0, 0.25, -0.5},
        {2.5, 0.75, -0.25},
        // square, then pulse cross-fades: three levels, not a new duty
        {3.0, 0.3, 1.0},
        {3.0, 0.6, -1.0},
        {3.5, 0.1, 1.0},
        {3.5, 0.3, 0.0},
        {3.5, 0.7, -1.0},
        {4.0, 0.3, -1.0},
        {4.5, 0.5, 0.0},
        {5.0, 0.7, 1.0},
        // rectified sine, then the squared fade from the sine (t = 0.25) and the irregular wave
        {6.0, 0.0, -1.0},
        {6.0, 0.25, 1.0},
        {6.5, 0.25, 0.75 * 1.0 + 0.25 * 0.85},
        {7.0, 1.0 / 12.0, 0.95},
        {7.0, 7.0 / 12.0, -0.95},
        {8.0, 0.25, std::tanh(2.5 * 0.85)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(lfo(c.cycles, c.shape), c.expected, 1e-12) << c.shape << " @ " << c.cycles;
    }
    EXPECT_NEAR(lfo(0.25, 8.0), 0.97187, 1e-5);
}

TEST(LfoWave, ContinuousUpToSixThenJumpsToTheSine) {
    for (double c : {0.05, 0.15, 0.4, 0.65, 0.9}) {
        for (double join : {1.0, 2.0, 3.0, 4.0, 5.0, 7.0}) {
            EXPECT_NEAR(lfo(c, join), lfo(c, join + 1e-9), 1e-8) << join << " @ " << c;
        }
        const double sine = std::sin(TWO_PI * c);
        EXPECT_NEAR(lfo(c, 6.0), 2.0 * std::fabs(sine) - 1.0, 1e-12);
        // The fade is squared, so 0.0001 past the join weighs the irregular wave by 1e-8, well
        // within 1e-7.
        EXPECT_NEAR(lfo(c, 6.0001), sine, 1e-7);
    }
}

TEST(LfoWave, ClampsThePositionAndIgnoresRate) {
    for (double c : {0.0, 0.1, 0.37, 0.5, 0.83, -0.2, 3.6}) {
        EXPECT_EQ(lfo(c, -3.0), lfo(c, 0.0));
        EXPECT_EQ(lfo(c, 9.5), lfo(c, 8.0));
        EXPECT_EQ(lfo(c, std::nan("")), lfo(c, 0.0));
        for (double shape : {0.3, 2.7, 4.4, 6.6, 7.9}) {
            // Exact equality even at a rate above half of 8000 Hz: the last two arguments must not
            // bring in band limiting.
            EXPECT_EQ(generate_lfo_wave_jit(TWO_PI * c, shape, 20000.0, 8000.0), lfo(c, shape));
        }
    }
}

}  // namespace
}  // namespace zarvo
