// The 8-lane vectors here live inside one test function; no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

// The voice loop's own sine, tanh and floor, and its planned shapes, against the library functions
// and the reference shape functions, over the arguments the loop meets.
#include "engine/voice_shapes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>

#include "engine/fast_math.h"
#include "engine/lane_math.h"
#include "engine/lfo_wave.h"
#include "engine/morph_wave.h"

namespace zarvo {
namespace {

constexpr double kTolerance = 1e-9;  // allowed distance from the library result

TEST(FastMath, SineAndTanhStayWithinToleranceOfTheLibrary) {
    std::mt19937_64 gen(42);
    // Phases (of either sign, also after deep FM), folded values up to ±20, and large arguments
    // near and beyond the limit where the library takes over.
    std::uniform_real_distribution<double> phase(-30.0, 30.0);
    std::uniform_real_distribution<double> large(-2.0e5, 2.0e5);
    double worst_sin = 0.0, worst_tanh = 0.0;
    for (int i = 0; i < 400000; ++i) {
        const double x = (i % 4 == 3) ? large(gen) : phase(gen);
        worst_sin = std::max(worst_sin, std::fabs(fast_sin(x) - std::sin(x)));
        const double y = phase(gen);  // tanh sees 3·sin, 3·step values and 2.5·irregular
        worst_tanh = std::max(worst_tanh, std::fabs(fast_tanh(y) - std::tanh(y)));
    }
    EXPECT_LT(worst_sin, 1e-15);
    EXPECT_LT(worst_tanh, 1e-15);
    // Exact points and non-finite inputs.
    EXPECT_EQ(fast_sin(0.0), 0.0);
    EXPECT_TRUE(std::isnan(fast_sin(INFINITY)));
    EXPECT_TRUE(std::isnan(fast_tanh(NAN)));
    EXPECT_EQ(fast_tanh(50.0), 1.0);
    EXPECT_EQ(fast_tanh(-50.0), -1.0);
    EXPECT_LT(std::fabs(fast_tanh(1e-12) - 1e-12), 1e-15);
}

// The compressor's logarithm and exponential: relative error against the library over the levels
// a detector can hold (1e-9 floor up to the largest float) and the exponents its gain needs.
TEST(FastMath, LogAndExpStayWithinOneInATrillionOfTheLibrary) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> decades(-9.0, 38.6);
    std::uniform_real_distribution<double> exponent(-70.0, 70.0);
    double worst_log = 0.0, worst_exp = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double x = std::pow(10.0, decades(gen));
        worst_log = std::max(worst_log, std::fabs(fast_log10(x) / std::log10(x) - 1.0));
        const double y = exponent(gen);
        worst_exp = std::max(worst_exp, std::fabs(fast_exp(y) / std::exp(y) - 1.0));
    }
    EXPECT_LT(worst_log, 1e-14);
    EXPECT_LT(worst_exp, 1e-15);
    // Near 1 the logarithm is small: its absolute error must be small too.
    for (double x : {1.0, 1.0 + 1e-12, 1.0 - 1e-12, 0.9999, 1.0001, 1.4142135623730951}) {
        EXPECT_NEAR(fast_log(x), std::log(x), 1e-16 + 4e-16 * std::fabs(std::log(x))) << x;
    }
    EXPECT_EQ(fast_log(1.0), 0.0);
    EXPECT_EQ(fast_exp(0.0), 1.0);
    EXPECT_EQ(fast_exp(-INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(fast_exp(NAN)));
    EXPECT_TRUE(std::isnan(fast_log(-1.0)));
    EXPECT_EQ(fast_log(INFINITY), INFINITY);
}

// Two lanes (one baseline register, whose masks fold through their sign bits) give the bits of
// the single forms.
TEST(FastMath, PairsGiveTheBitsOfSingles) {
    using V = lane_math::Lanes<2>::V;
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> dist(-30.0, 30.0);
    for (int i = 0; i < 100000; ++i) {
        const double a = dist(gen), b = (i % 3 == 0) ? dist(gen) * 1e3 : dist(gen) * 0.1;
        const V x = {a, b};
        const V s = lane_math::sin_of(V{a * 0.2, b * 1e-3}), t = lane_math::tanh_of(x),
                f = lane_math::floor_of(V(x * 1e4));
        ASSERT_EQ(s[0], fast_sin(a * 0.2));
        ASSERT_EQ(s[1], fast_sin(b * 1e-3));
        ASSERT_EQ(t[0], fast_tanh(a));
        ASSERT_EQ(t[1], fast_tanh(b));
        ASSERT_EQ(f[0], fast_floor(a * 1e4));
        ASSERT_EQ(f[1], fast_floor(b * 1e4));
    }
    const V big = lane_math::floor_of(V{3e9, -0.5});
    EXPECT_EQ(big[0], 3e9);
    EXPECT_EQ(big[1], -1.0);
}

// The lane forms against the single forms, bit for bit (the sign of a zero included): eight lanes
// mixing ordinary values with those that take a lane's slow path (beyond the rounding trick or
// the sine's reduction, past the rational tanh, NaN, infinities), and the exponential and
// logarithm (with lanes that leave their vector forms: zero, subnormal, huge, non-finite).
TEST(FastMath, LanesGiveTheBitsOfSingles) {
    using V = lane_math::Lanes<8>::V;
    const double specials[] = {0.0,
                               -0.0,
                               -0.5,
                               0.5,
                               2.5,
                               -2.5,
                               0x1p51,
                               -0x1p51,
                               0x1p52,
                               1e300,
                               -1e300,
                               NAN,
                               INFINITY,
                               -INFINITY,
                               3.0,
                               -3.0,
                               3.0001,
                               -19.9,
                               25.0,
                               1e-310,
                               -1e-310,
                               99999.9,
                               1e5,
                               -1.5e5,
                               6.283185307179586,
                               0x1p51 + 1.0,
                               -(0x1p51) - 1.0,
                               0x1p51 + 3.0};
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> dist(-40.0, 40.0);
    const int n_specials = static_cast<int>(std::size(specials));
    for (int round = 0; round < 2000; ++round) {
        V x;
        for (int l = 0; l < 8; ++l) {
            const int pick = static_cast<int>(gen() % (2 * n_specials));
            x[l] = pick < n_specials ? specials[pick] : dist(gen);
        }
        const V f = lane_math::floor_of(x), t = lane_math::tanh_of(x), s = lane_math::sin_of(x);
        const V e = lane_math::exp_of(x);
        const V ax = lane_math::abs_of(x);
        const V lg = lane_math::log_of(ax), lg_far = lane_math::log10_of(V(ax * 1e250));
        for (int l = 0; l < 8; ++l) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(e[l]),
                      std::bit_cast<std::uint64_t>(fast_exp(x[l])))
                << "exp " << x[l];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(lg[l]),
                      std::bit_cast<std::uint64_t>(fast_log(ax[l])))
                << "log " << ax[l];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(lg_far[l]),
                      std::bit_cast<std::uint64_t>(fast_log10(ax[l] * 1e250)))
                << "log10 " << ax[l] * 1e250;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(f[l]),
                      std::bit_cast<std::uint64_t>(fast_floor(x[l])))
                << "floor " << x[l];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(t[l]),
                      std::bit_cast<std::uint64_t>(fast_tanh(x[l])))
                << "tanh " << x[l];
            if (!std::isnan(x[l])) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(s[l]),
                          std::bit_cast<std::uint64_t>(fast_sin(x[l])))
                    << "sin " << x[l];
            }
        }
    }
}

TEST(FastMath, FloorIsExact) {
    const double cases[] = {0.0,
                            0.5,
                            -0.5,
                            1.0,
                            -1.0,
                            2.999999999999,
                            -2.0000001,
                            1e15,
                            -1e15,
                            1e300,
                            -1e300,
                            0x1p52 + 1.0,
                            -(0x1p52) - 3.0,
                            4503599627370495.5,
                            -4503599627370495.5,
                            1e-300,
                            -1e-300};
    for (double x : cases) EXPECT_EQ(fast_floor(x), std::floor(x)) << x;
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) {
        const double x = dist(gen) * (i % 2 ? 1e-6 : 1.0);
        ASSERT_EQ(fast_floor(x), std::floor(x)) << x;
    }
    EXPECT_TRUE(std::isnan(fast_floor(NAN)));
}

TEST(VoiceShapes, CyclePositionMatchesTheNormalizedPhase) {
    const double phases[] = {0.0,       1.0,
                             -M_PI / 2, TWO_PI,
                             -TWO_PI,   7.0 * TWO_PI + 0.3,
                             -1e-17,    std::nextafter(TWO_PI, 0.0),
                             1e4,       -1e4};
    for (double ph : phases)
        EXPECT_EQ(voice_shapes::cycle_position(ph), normalized_phase(ph)) << ph;
}

// Every bank and segment, their joins, positions outside the range, low and high pitches (the
// pulse and triangle sine blends, the near-Nyquist fade), negative frequencies and phases, and
// folding.
TEST(VoiceShapes, OperatorPlansMatchTheMorphedWave) {
    const double morphs[] = {-1.0, 0.0, 0.3, 1.0,  1.5,   2.0,  2.5,  2.999, 3.0,  3.5,
                             4.0,  4.5, 5.0, 5.5,  5.999, 6.0,  6.5,  7.0,   7.5,  8.0,
                             8.7,  9.0, 9.3, 10.0, 10.5,  11.0, 11.5, 12.0,  15.0, NAN};
    const double freqs[] = {0.0, 110.0, -440.0, 999.0, 1500.0, 4500.0, 9000.0, 20000.0, 30000.0};
    const double folds[] = {0.0, 0.001, 0.4, 1.0};
    double worst = 0.0;
    for (double morph : morphs) {
        const voice_shapes::ShapePlan plan = voice_shapes::plan_operator_shape(morph);
        for (double f : freqs) {
            for (double fold : folds) {
                for (double ph = -7.0; ph < 20.0; ph += 0.0137) {
                    const double ours = voice_shapes::operator_shape(plan, ph, fold, f, 44100.0);
                    const double ref = generate_wave_morphed_jit(ph, morph, fold, f, 44100.0);
                    ASSERT_NEAR(ours, ref, kTolerance)
                        << "morph " << morph << " f " << f << " fold " << fold << " phase " << ph;
                    worst = std::max(worst, std::fabs(ours - ref));
                }
            }
        }
    }
    EXPECT_LT(worst, 1e-14);
}

TEST(VoiceShapes, LfoPlansMatchTheLfoWave) {
    double worst = 0.0;
    for (double shape = -1.0; shape <= 9.0; shape += 0.125) {
        for (double extra : {0.0, 1e-6}) {
            const double m = shape + extra;
            const voice_shapes::ShapePlan plan = voice_shapes::plan_lfo_shape(m);
            for (double ph = -7.0; ph < 20.0; ph += 0.0113) {
                const double ours = voice_shapes::lfo_shape(plan, ph);
                const double ref = generate_lfo_wave_jit(ph, m);
                ASSERT_NEAR(ours, ref, kTolerance) << "shape " << m << " phase " << ph;
                worst = std::max(worst, std::fabs(ours - ref));
                // Two samples per step (the baseline lanes) give each sample's own bits.
                const double pair_phase[2] = {ph, ph + 0.5};
                double pair[2];
                plan.lfo_block[0](plan, pair_phase, 2, false, 1.0, 1.0, pair);
                ASSERT_EQ(pair[0], ours) << "shape " << m << " phase " << ph;
                ASSERT_EQ(pair[1], voice_shapes::lfo_shape(plan, ph + 0.5));
            }
        }
    }
    EXPECT_LT(worst, 1e-14);
}

}  // namespace
}  // namespace zarvo
