/*
 * Checks edge correction, phase wrapping, the four-shape generator and the shared lookup tables
 * against values worked out by hand. Phases go in as radians, so expectations are written as cycle
 * fractions and converted by a helper. The generator tests build on the first two: a square just
 * after its edge is the plain value plus the polynomial correction tested on its own. The tables
 * are process-wide state, which is why their test accepts that they were filled earlier.
 */
#include "engine/basic_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zarvo {
namespace {

// At this rate Nyquist is 22050 Hz and a 441 Hz wave moves 0.01 cycle per sample, the same step as
// in the edge-correction table.
constexpr double SR = 44100.0;
constexpr double PI = TWO_PI / 2.0;

double at(double cycles) {
    return TWO_PI * cycles;
}  // phase in radians for a cycle fraction

TEST(PolyBlep, CorrectsOnlyWithinOneStepOfTheEdge) {
    struct Case {
        double t, dt, expected;
    };
    const Case cases[] = {
        {0.0, 0.01, -1.0},     // at the jump: half of the 2-unit step
        {0.005, 0.01, -0.25},  // u = 0.5: 2u − u² − 1
        {0.995, 0.01, 0.25},   // u = −0.5: u² + 2u + 1
        {0.01, 0.01, 0.0},     // exactly one step in: no correction
        {0.5, 0.01, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(poly_blep_jit(c.t, c.dt), c.expected, 1e-12) << c.t;
}

TEST(NormalizedPhase, FloorModuloKeepsEveryPhaseInOneCycle) {
    // −π/2 is −0.25 cycle; its floor is −1, so the result is −0.25 + 1 = 0.75. A truncating
    // remainder would leave it negative.
    EXPECT_DOUBLE_EQ(normalized_phase(-PI / 2.0), 0.75);
    EXPECT_NEAR(normalized_phase(at(3.25)), 0.25, 1e-14);
    EXPECT_NEAR(normalized_phase(-at(2.75)), 0.25, 1e-14);
    EXPECT_EQ(normalized_phase(-0.0), 0.0);
    // A phase a hair below zero rounds to a whole cycle; it must still land in [0, 1).
    for (double phase : {-1e-300, -1e-17, -4e-16}) {
        const double p = normalized_phase(phase);
        EXPECT_GE(p, 0.0) << phase;
        EXPECT_LT(p, 1.0) << phase;
    }
}

TEST(BasicWave, ValuesAtPhasesAndFrequencies) {
    struct Case {
        const char* what;
        double phase;
        int shape;
        double frequency;
        double expected;
    };
    const double nyquist_fade = (22050.0 - 20000.0) / 2205.0;  // ≈ 0.9297
    // The square rows follow from the correction: at 0.005 cycle, half a step after the rise, 1 −
    // 0.25 = 0.75, and after the fall −1 + 0.25 = −0.75.
    const Case cases[] = {
        {"saw, frequency 0, at the jump", 0.0, 1, 0.0, 0.0},
        {"saw, frequency -0, at the jump", 0.0, 1, -0.0, 0.0},
        {"saw, frequency 0, quarter cycle", at(0.25), 1, 0.0, -0.5},
        {"saw, negative phase", -PI / 2.0, 1, 1.0, 0.5},
        {"square 441 Hz, quarter cycle", at(0.25), 2, 441.0, 1.0},
        {"square 441 Hz, just after the rise", at(0.005), 2, 441.0, 0.75},
        {"square 441 Hz, just after the fall", at(0.505), 2, 441.0, -0.75},
        {"square low, second half", at(0.75), 2, 100.0, -1.0},
        {"triangle low, start", 0.0, 3, 100.0, -1.0},
        {"triangle low, middle", at(0.5), 3, 100.0, 1.0},
        {"triangle low, quarter", at(0.25), 3, 1000.0, 0.0},
        {"triangle 4500 Hz: half naive, half sine", at(0.125), 3, 4500.0,
         0.5 * -0.5 + 0.5 * std::sin(at(0.125))},
        {"triangle 8000 Hz: pure sine", at(0.1), 3, 8000.0, std::sin(at(0.1))},
        {"sine", 1.0, 0, 440.0, std::sin(1.0)},
        {"unknown code acts as sine", 1.0, 7, 440.0, std::sin(1.0)},
        {"unknown negative code acts as sine", 1.0, -1, 440.0, std::sin(1.0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(generate_wave_jit(c.phase, c.shape, c.frequency, SR), c.expected, 1e-12)
            << c.what;
    }
    for (int shape = 0; shape < 4; ++shape) {
        SCOPED_TRACE("shape " + std::to_string(shape));
        // Near Nyquist every shape is a fading sine, and silent from half the sample rate up.
        EXPECT_NEAR(generate_wave_jit(1.0, shape, 20000.0, SR), std::sin(1.0) * nyquist_fade,
                    1e-12);
        // Exactly half the sample rate already counts as silent, and the negative frequency is
        // judged by its magnitude, so both must give a true zero.
        EXPECT_EQ(generate_wave_jit(1.0, shape, 22050.0, SR), 0.0);
        EXPECT_EQ(generate_wave_jit(1.0, shape, -30000.0, SR), 0.0);
    }
}

TEST(BasicWave, NegativeFrequencyActsAsItsMagnitude) {
    for (int shape = 0; shape < 4; ++shape) {
        for (double f : {440.0, 2500.0, 20000.0}) {
            // At 440 Hz a step is about 0.00998 cycle, so 0.002, 0.499, 0.501 and 0.9995 fall
            // inside an edge's correction window, where a signed step would show.
            for (double cycles : {0.0, 0.002, 0.3, 0.499, 0.501, 0.9995}) {
                EXPECT_EQ(generate_wave_jit(at(cycles), shape, -f, SR),
                          generate_wave_jit(at(cycles), shape, f, SR))
                    << shape << " " << f << " " << cycles;
            }
        }
    }
}

TEST(LookupTables, FilledOnceWithOneCyclePerShape) {
    testing::internal::CaptureStdout();
    init_lookup_tables();
    init_lookup_tables();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Another test of this binary may have filled them already; the line never repeats.
    const std::string line = "Lookup tables initialized with 65536 samples per wave\n";
    // Had the second call printed too, the text would hold the line twice and match neither
    // alternative.
    EXPECT_TRUE(printed.empty() || printed == line) << printed;

    const LookupTables& t = LOOKUP_TABLES();
    for (const std::vector<float>* table : {&t.sine, &t.sawtooth, &t.triangle, &t.square}) {
        ASSERT_EQ(table->size(), static_cast<std::size_t>(LOOKUP_TABLE_SIZE));
    }
    // Index 16384 of 65536 is a quarter cycle, 32768 a half and 49152 three quarters.
    EXPECT_FLOAT_EQ(t.sine[16384], 1.0f);
    EXPECT_FLOAT_EQ(t.sawtooth[16384], -0.5f);
    EXPECT_FLOAT_EQ(t.triangle[32768], 1.0f);
    EXPECT_FLOAT_EQ(t.square[16384], 1.0f);
    EXPECT_FLOAT_EQ(t.square[49152], -1.0f);
}

}  // namespace
}  // namespace zarvo
