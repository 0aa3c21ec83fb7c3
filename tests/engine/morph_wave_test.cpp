/*
 * Pins the morphing wave generator, its folder and its index-to-noise hash to reference values and
 * to closed formulas written out in the tests. The helpers turn a position in cycles into radians
 * and call the generator, and each test compares the result with a simpler wave, a literal or
 * another call of the same generator. EXPECT_EQ demands the identical double, while EXPECT_NEAR
 * allows for rounding or a small remainder of a neighbouring shape. The tests share only
 * constants, so their order does not matter.
 */
#include "engine/morph_wave.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarvo {
namespace {

constexpr double SR = 44100.0;

double at(double cycles) {
    return TWO_PI * cycles;
}

// The defaults give a low pitch without folding, so a test names only what it varies.
double morphed(double cycles, double morph, double frequency = 110.0, double fold = 0.0) {
    return generate_wave_morphed_jit(at(cycles), morph, fold, frequency, SR);
}

// 0.2, 0.5 and 0.8 lie exactly on pulse edges; 0.001 and 0.9995 lie within one 110 Hz sample step
// (about 0.0025 cycle) of the wrap.
const double CYCLE_POINTS[] = {0.0, 0.001, 0.07, 0.2, 0.26, 0.5, 0.61, 0.8, 0.93, 0.9995};

TEST(DeterministicNoise, ReferenceValuesAndRanges) {
    EXPECT_EQ(deterministic_noise(0), -0.07981437847774941);
    EXPECT_EQ(deterministic_noise(0, true), 0.4600928107611253);
    EXPECT_NEAR(deterministic_noise(7), 0.93714, 1e-5);
    EXPECT_NEAR(deterministic_noise(15), 0.2921, 1e-4);
    // Starts below zero because negative indices must keep the same ranges.
    for (long long i = -2000; i < 2000; i += 7) {
        const double bi = deterministic_noise(i);
        const double uni = deterministic_noise(i, true);
        EXPECT_GE(bi, -1.0);
        EXPECT_LT(bi, 1.0);
        EXPECT_GE(uni, 0.0);
        EXPECT_LT(uni, 1.0);
        EXPECT_EQ(bi, 2.0 * uni - 1.0);
    }
    // The "Irregular" bank reads these sixteen values from a table; they must be the same bits.
    for (int j = 0; j < 16; ++j) EXPECT_EQ(IRREGULAR_STEPS[j], deterministic_noise(j)) << j;
}

TEST(WaveFolder, FoldsOnlyAboveTheThreshold) {
    EXPECT_EQ(wave_folder(0.7, 0.0), 0.7);
    // The threshold itself still passes the input through unchanged.
    EXPECT_EQ(wave_folder(0.7, 0.001), 0.7);
    // The gains here and in the next line, 5 at fold 0.5 and 9 at fold 1, both fit 1 + 8 × fold.
    EXPECT_EQ(wave_folder(0.7, 0.5), std::sin(0.7 * 5.0));
    EXPECT_EQ(wave_folder(-1.0, 1.0), std::sin(-9.0));
    for (double cycles : CYCLE_POINTS) {
        EXPECT_EQ(morphed(cycles, 4.2, 110.0, 0.001), morphed(cycles, 4.2));
        // Folding acts on the finished morphed shape, not on its phase.
        EXPECT_EQ(morphed(cycles, 7.3, 110.0, 0.5), std::sin(5.0 * morphed(cycles, 7.3)));
    }
}

TEST(MorphedWave, PositionsOutsideTheRangeActAsTheEnds) {
    for (double cycles : CYCLE_POINTS) {
        EXPECT_EQ(morphed(cycles, -1.0), morphed(cycles, 0.0));
        EXPECT_EQ(morphed(cycles, 0.0), std::sin(at(cycles)));
        EXPECT_EQ(morphed(cycles, 15.0), morphed(cycles, 12.0));
        // NaN never equals itself, so this also proves that the result is a real number.
        EXPECT_EQ(morphed(cycles, std::nan("")), morphed(cycles, 0.0));
    }
}

// The shape each bank gives at its segment joins and inside its segments, at a low pitch.
TEST(MorphedWave, BankAndSegmentBoundaries) {
    const double f = 110.0;
    // Codes do not follow morph order: positions 1 and 2 give codes 3 and 1, and code 2 is
    // approached just below 3.
    auto basic = [&](double cycles, int code) {
        return generate_wave_jit(at(cycles), code, f, SR);
    };
    // The comparison is strict, so a point exactly on the duty edge is already low.
    auto pulse = [](double cycles, double duty) { return cycles < duty ? 1.0 : -1.0; };
    // Joins 16 noise values by straight lines. For 0.07 cycles, x = 1.12, giving 0.88 of value 1
    // plus 0.12 of value 2; the modulo leads segment 15 back to value 0.
    auto seg = [](double cycles) {
        const double x = cycles * 16.0;
        const int k = static_cast<int>(x);
        const double a = x - k;
        return deterministic_noise(k) * (1.0 - a) + deterministic_noise((k + 1) % 16) * a;
    };
    for (double c : CYCLE_POINTS) {
        SCOPED_TRACE(c);
        const double s = std::sin(at(c));
        // At 0.5 cycles the rounded sine is a tiny positive number, so this is +1 where the 50 %
        // pulse is already -1.
        const double hard = s >= 0.0 ? 1.0 : -1.0;
        EXPECT_EQ(morphed(c, 1.0), basic(c, 3));
        EXPECT_EQ(morphed(c, 2.0), basic(c, 1));
        EXPECT_NEAR(morphed(c, 1.5), 0.5 * basic(c, 3) + 0.5 * basic(c, 1), 1e-15);
        EXPECT_NEAR(morphed(c, 2.999), 0.001 * basic(c, 1) + 0.999 * basic(c, 2), 1e-12);
        EXPECT_EQ(morphed(c, 3.0), pulse(c, 0.5));
        EXPECT_EQ(morphed(c, 4.0), pulse(c, 0.2));
        EXPECT_EQ(morphed(c, 5.0), pulse(c, 0.5));
        // Position 6 belongs to the next shape, so the 80 % pulse is only approached. The
        // remaining 1e-7 of the fade, across a level difference of 2, leaves an error of about
        // 2e-7.
        EXPECT_NEAR(morphed(c, 5.9999999), pulse(c, 0.8), 1e-6);
        EXPECT_NEAR(morphed(c, 6.0), 2.0 * std::fabs(s) - 1.0, 1e-15);
        EXPECT_NEAR(morphed(c, 7.0), std::tanh(3.0 * s), 1e-15);
        EXPECT_EQ(morphed(c, 8.0), hard);
        EXPECT_EQ(morphed(c, 8.999), hard);
        EXPECT_EQ(morphed(c, 9.0), hard);
        // The phase in radians carries a rounding of about 1e-16 cycles into the steps.
        EXPECT_NEAR(morphed(c, 9.5), 0.75 * hard + 0.25 * seg(c), 1e-12);  // squared fade
        EXPECT_NEAR(morphed(c, 10.0), seg(c), 1e-12);
        EXPECT_NEAR(morphed(c, 11.0), std::tanh(3.0 * seg(c)), 1e-12);
        // Gain 1.5 with a clip at 1: a magnitude of 0.5 becomes 0.75, and 0.8 becomes 1.
        const double asym = (seg(c) >= 0 ? 1.0 : -1.0) * std::min(1.0, 1.5 * std::fabs(seg(c)));
        EXPECT_NEAR(morphed(c, 12.0), asym, 1e-12);
    }
}

TEST(MorphedWave, SquareJustBelowThreeIsBandLimitedButThreeIsNot) {
    // 440 Hz: one step is about 1 % of the cycle; 0.1 % into the cycle the edge is still rising.
    const double band_limited = morphed(0.001, 2.999, 440.0);
    EXPECT_LT(band_limited, 0.3);
    EXPECT_EQ(morphed(0.001, 3.0, 440.0), 1.0);
    // Away from the edges they differ only by the 0.1 % of sawtooth left in the cross-fade.
    EXPECT_NEAR(morphed(0.25, 2.999, 440.0), morphed(0.25, 3.0, 440.0), 0.002);
    EXPECT_NEAR(morphed(0.75, 2.999, 440.0), morphed(0.75, 3.0, 440.0), 0.002);
}

TEST(MorphedWave, IrregularStepsAtTheirMidpointsAndTheWrap) {
    const double n0 = deterministic_noise(0), n1 = deterministic_noise(1);
    const double n15 = deterministic_noise(15);
    EXPECT_EQ(morphed(0.0, 10.0), n0);
    EXPECT_NEAR(morphed(1.0 / 32.0, 10.0), 0.5 * (n0 + n1), 1e-15);
    // A literal catches a change of the hash, which would move both sides of the line above
    // together.
    EXPECT_NEAR(morphed(1.0 / 32.0, 10.0), -0.2137, 1e-4);
    EXPECT_NEAR(morphed(31.0 / 32.0, 10.0), 0.5 * (n15 + n0), 1e-15);
    // Periodic: the end of the cycle leads back into its start.
    EXPECT_NEAR(morphed(0.999999, 10.0), n0, 1e-4);
}

// The bank fades between two fixed pulses instead of sliding the duty: at 0.3 cycles the 50 %
// pulse is +1 and the 20 % pulse -1, which cancel to 0.
TEST(MorphedWave, PulseCrossFadeIsThreeLevel) {
    // Halfway between the 50 % and the 20 % pulse.
    const std::pair<double, double> cases[] = {{0.1, 1.0}, {0.3, 0.0}, {0.7, -1.0}};
    for (auto [c, expected] : cases) EXPECT_EQ(morphed(c, 3.5), expected) << c;
}

TEST(MorphedWave, PulseBankTurnsIntoASineAtHighPitch) {
    struct Case {
        double frequency, sine_weight;
    };
    // The weights fit a straight ramp from 1000 to 8000 Hz in the magnitude of the frequency. At
    // 4500 Hz and 0.1 cycles the result is 0.5 + 0.5 × 0.588, about 0.794.
    const Case cases[] = {{1000.0, 0.0},  {-1000.0, 0.0}, {4500.0, 0.5},
                          {-4500.0, 0.5}, {8000.0, 1.0},  {21000.0, 1.0}};
    for (const Case& k : cases) {
        for (double c : {0.1, 0.3, 0.6, 0.9}) {
            const double expected =
                (c < 0.5 ? 1.0 : -1.0) * (1.0 - k.sine_weight) + std::sin(at(c)) * k.sine_weight;
            EXPECT_NEAR(morphed(c, 3.0, k.frequency), expected, 1e-15) << k.frequency << " " << c;
        }
    }
}

TEST(MorphedWave, NegativeFrequencyAndPhaseActAsTheirMagnitudeAndCycle) {
    for (double morph : {0.0, 0.7, 1.4, 2.6, 3.3, 4.9, 6.2, 7.5, 9.3, 10.4, 11.8}) {
        for (double f : {220.0, 3000.0, 9000.0, 20500.0}) {
            // Points away from the pulse edges, where a rounding of the phase may switch a level.
            for (double c : {0.003, 0.15, 0.45, 0.55, 0.74, 0.997}) {
                // Exact equality holds because only the sign of the frequency differs; the shifted
                // phase below needs a tolerance, since subtracting a whole cycle rounds.
                EXPECT_EQ(morphed(c, morph, -f), morphed(c, morph, f)) << morph << " " << f;
                const double negative =
                    generate_wave_morphed_jit(at(c) - TWO_PI, morph, 0.0, f, SR);
                EXPECT_NEAR(negative, morphed(c, morph, f), 1e-9) << morph << " " << c;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
