/*
 * Checks the compressor at two levels: the class, driven block by block through its public
 * settings, and the kernel under it, called directly on each SIMD path. The class tests set
 * fields, run audio in place through process() and then read current_gr, which describes the
 * latest block only, and envelope, which lives on between blocks. They cover settled gain,
 * detector timing, bypass and recovery from bad input. The kernel test compares samples, final
 * envelope and peak reduction with a plain frame-by-frame version.
 */
#include "chain/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/fast_math.h"

namespace zarvo {
namespace {

constexpr int kRate = 44100;

// Runs `seconds` of a steady level on both channels through process() in 512-frame blocks and
// returns the last block.
std::vector<float> run_steady(Compressor& comp, float level, double seconds) {
    std::vector<float> block(2 * 512);
    // The added block rounds up and guarantees at least one call: 3 s gives 258 + 1 = 259 blocks.
    const int blocks = static_cast<int>(seconds * kRate / 512) + 1;
    for (int b = 0; b < blocks; ++b) {
        // Refilled each time because process() overwrites the block with its output; otherwise the
        // compressor would be fed its own result.
        std::fill(block.begin(), block.end(), level);
        comp.process(block.data(), 512);
    }
    return block;
}

TEST(CompressorStatics, SteadyLevelSettlesOnTheHardKneeCurve) {
    struct Case {
        const char* name;
        double threshold, ratio, makeup;
        bool auto_makeup;
        float level;
        double gr_db, out_level;
    };
    // The 15 dB used in several rows as a linear factor, about 5.62: the reduction at full scale
    // and also the auto make-up for threshold -20 and ratio 4.
    const double db15 = std::pow(10.0, 15.0 / 20.0);
    const Case cases[] = {
        // Full scale at the defaults: 20 dB over × 0.75 = 15 dB down, or back up with auto make-up.
        {"defaults", -20.0, 4.0, 0.0, false, 1.0f, 15.0, 1.0 / db15},
        {"defaults, auto make-up", -20.0, 4.0, 0.0, true, 1.0f, 15.0, 1.0},
        {"ratio 2", -20.0, 2.0, 0.0, false, 1.0f, 10.0, std::pow(10.0, -0.5)},
        {"ratio 10 at -10 dB", -10.0, 10.0, 0.0, false, 1.0f, 9.0, std::pow(10.0, -0.45)},
        {"quiet input gets the whole auto make-up", -20.0, 4.0, 0.0, true, 0.01f, 0.0, 0.01 * db15},
        {"manual make-up below threshold", -20.0, 4.0, 6.0, false, 0.05f, 0.0,
         0.05 * std::pow(10.0, 0.3)},
        {"just under a hard knee", -6.0, 4.0, 0.0, false, 0.5f, 0.0, 0.5},
        {"ratio 1: no reduction, no auto term", -20.0, 1.0, 0.0, true, 1.0f, 0.0, 1.0},
        {"ratio below 1 compresses nothing", -20.0, 0.5, 0.0, false, 1.0f, 0.0, 1.0},
        {"ratio 0: no reduction, no auto term", -20.0, 0.0, 0.0, true, 1.0f, 0.0, 1.0},
        {"ratio 0 keeps manual make-up", -20.0, 0.0, 6.0, true, 0.5f, 0.0,
         0.5 * std::pow(10.0, 0.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compressor comp(kRate);
        comp.threshold = c.threshold;
        comp.ratio = c.ratio;
        comp.makeup = c.makeup;
        comp.auto_makeup = c.auto_makeup;
        const std::vector<float> out = run_steady(comp, c.level, 3.0);
        EXPECT_NEAR(comp.current_gr, c.gr_db, 1e-3);
        // The tolerance scales with the expected level, so the quiet rows are held to the same
        // relative accuracy as the loud ones.
        EXPECT_NEAR(out.back(), c.out_level, 1e-4 * c.out_level);
        EXPECT_EQ(out[out.size() - 2], out.back());  // one gain for both channels
    }
}

TEST(CompressorStatics, LouderChannelDrivesBothAndSilenceStaysSilent) {
    Compressor comp(kRate);
    std::vector<float> block(2 * 512);
    for (int b = 0; b < 300; ++b) {
        for (int i = 0; i < 512; ++i) {
            block[2 * i] = 0.05f;  // below threshold on its own
            block[2 * i + 1] = 1.0f;
        }
        comp.process(block.data(), 512);
    }
    EXPECT_NEAR(comp.current_gr, 15.0, 1e-3);
    // The left channel, at about -26 dB, lies under the -20 dB threshold, yet it takes the 15 dB
    // set by the right one: 0.05 × 0.178 is about 0.0089.
    EXPECT_NEAR(block[0], 0.05 * std::pow(10.0, -0.75), 1e-6);

    Compressor quiet(kRate);
    quiet.auto_makeup = true;
    const std::vector<float> out = run_steady(quiet, 0.0f, 0.5);
    // Auto make-up is on here, so exact zeros show that the added gain has nothing to lift in
    // silence.
    for (float y : out) EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(quiet.current_gr, 0.0);
    EXPECT_EQ(quiet.envelope, 0.0);
}

// The detector's attack and release: after one time constant it has covered 1 − e^−1 of a step.
TEST(CompressorDynamics, AttackAndReleaseTimeConstants) {
    struct Case {
        const char* name;
        double attack, release;
        double start_envelope;
        float level;
        int frames;
        double expected_envelope;
    };
    // About 0.632. An attack of 0.01 s is 441 frames, and a per-frame coefficient of exp(-1/441)
    // applied 441 times leaves exp(-1) of the step. The release row does the same over 0.2 × 44100
    // = 8820 frames.
    const double one_tc = 1.0 - std::exp(-1.0);
    const Case cases[] = {
        {"attack 10 ms", 0.01, 0.2, 0.0, 1.0f, 441, one_tc},
        {"attack 0 floors at 0.1 ms", 0.0, 0.2, 0.0, 1.0f, 1, 1.0 - std::exp(-1.0 / 4.41)},
        {"negative attack floors too", -1.0, 0.2, 0.0, 1.0f, 1, 1.0 - std::exp(-1.0 / 4.41)},
        {"NaN attack floors too", std::numeric_limits<double>::quiet_NaN(), 0.2, 0.0, 1.0f, 1,
         1.0 - std::exp(-1.0 / 4.41)},
        {"release 200 ms", 0.01, 0.2, 1.0, 0.0f, 8820, 1.0 - one_tc},
        {"release 0 floors at 0.1 ms", 0.01, 0.0, 1.0, 0.0f, 1, std::exp(-1.0 / 4.41)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compressor comp(kRate);
        comp.attack = c.attack;
        comp.release = c.release;
        // Setting the detector directly gives the release rows a start at exactly 1, with no
        // settling run beforehand.
        comp.envelope = c.start_envelope;
        std::vector<float> block(2 * static_cast<std::size_t>(c.frames), c.level);
        // The whole stretch goes through in one call, so the frame count is exact. With a single
        // frame and the 0.1 ms floor, the envelope moves by 1 - exp(-1/4.41), about 0.203.
        comp.process(block.data(), c.frames);
        EXPECT_NEAR(comp.envelope, c.expected_envelope, 1e-9);
    }
}

TEST(CompressorDynamics, GainReductionReportsTheBlockPeakOnly) {
    Compressor comp(kRate);
    run_steady(comp, 1.0f, 2.0);
    EXPECT_NEAR(comp.current_gr, 15.0, 1e-3);
    // Silence: the detector releases, and within a block the first frame reduces most.
    std::vector<float> block(2 * 512, 0.0f);
    comp.process(block.data(), 512);
    EXPECT_GT(comp.current_gr, 14.0);
    // The strict bound holds because the first silent frame already releases a little, about
    // 0.0007 dB of reduction at a release of 0.2 s.
    EXPECT_LT(comp.current_gr, 15.0);
    run_steady(comp, 0.0f, 3.0);
    // Exactly 0 is expected: the detector falls below the threshold of 0.1 after roughly half a
    // second, so no frame of the last block is reduced.
    EXPECT_EQ(comp.current_gr, 0.0);
}

TEST(CompressorDynamics, DisabledPassesUntouchedAndClearsTheMeter) {
    Compressor comp(kRate);
    // Make-up is set so that the bypass check also proves that this gain is skipped, not just the
    // compression.
    comp.makeup = 12.0;
    run_steady(comp, 1.0f, 1.0);
    ASSERT_GT(comp.current_gr, 0.0);
    const double envelope = comp.envelope;
    comp.enabled = false;
    std::vector<float> block = {0.9f, -0.3f, 2.0f, 0.1f};
    const std::vector<float> input = block;
    comp.process(block.data(), 2);
    EXPECT_EQ(block, input);
    EXPECT_EQ(comp.current_gr, 0.0);
    // The detector is frozen while disabled, neither cleared nor advanced.
    EXPECT_EQ(comp.envelope, envelope);
}

// Zeros, huge values, NaN, infinities and noise. Finite input gives finite output; a non-finite
// sample comes out non-finite (the synthesizer cleans it up) but must not leave the detector
// broken for the following blocks.
TEST(CompressorBounds, HostileInputAndRecovery) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    enum Kind { zeros, huge, nan_burst, inf_burst, random_noise };
    for (Kind kind : {zeros, huge, nan_burst, inf_burst, random_noise}) {
        SCOPED_TRACE("input kind " + std::to_string(kind));
        Compressor comp(kRate);
        comp.auto_makeup = true;
        std::vector<float> block(2 * 512);
        // i counts samples, not frames, so the bad sample at 100 is the left one of frame 50 and
        // hundreds of ordinary samples follow it in the same block.
        for (int i = 0; i < 1024; ++i) {
            switch (kind) {
                case zeros:
                    block[i] = 0.0f;
                    break;
                case huge:
                    block[i] = i % 2 ? 1e5f : -1e5f;
                    break;
                case nan_burst:
                    block[i] = i == 100 ? nan : noise(gen);
                    break;
                case inf_burst:
                    block[i] = i == 100 ? -inf : noise(gen);
                    break;
                case random_noise:
                    block[i] = noise(gen);
                    break;
            }
        }
        comp.process(block.data(), 512);
        if (kind == zeros || kind == huge || kind == random_noise) {
            for (float y : block) ASSERT_TRUE(std::isfinite(y));
        }
        if (kind == huge) {
            // A loose lower bound. 1e5 is 100 dB, or 120 dB over the threshold, so a settled
            // detector would give 90 dB; one block of attack gets to roughly 87.
            EXPECT_GT(comp.current_gr, 40.0);
        }
        EXPECT_TRUE(std::isfinite(comp.envelope));
        EXPECT_GE(comp.current_gr, 0.0);  // an infinite sample may read as infinite reduction
        // The next full-scale stretch is compressed as usual, once the detector has released
        // from whatever it saw (1e5 takes about ln(1e5) × 0.2 s).
        const std::vector<float> after = run_steady(comp, 1.0f, 5.0);
        EXPECT_NEAR(comp.current_gr, 15.0, 1e-3);
        // Auto make-up of 15 dB cancels the 15 dB reduction, so full scale in gives full scale
        // out.
        EXPECT_NEAR(after.back(), 1.0, 1e-4);
    }
}

// The kernel written the plain way, frame by frame: the judge of every path.
CompressorResult reference_compressor(float* samples, int num_frames, double e, double threshold,
                                      double ratio, double attack, double release, double makeup) {
    // The arguments are ready-made: threshold and makeup are linear factors, and attack and
    // release are per-frame coefficients, not seconds.
    const double slope = ratio > 1.0 ? 1.0 - 1.0 / ratio : 0.0;
    // The floor avoids the logarithm of zero and sets a lowest threshold of -180 dB, which is
    // where the 1e-12 setting below ends up.
    const double threshold_db = 20.0 * std::log10(std::max(threshold, 1e-9));
    double max_reduction = 0.0;
    for (int i = 0; i < num_frames; ++i) {
        const double left = samples[2 * i];
        const double right = samples[2 * i + 1];
        const double level = std::max(std::fabs(left), std::fabs(right));
        if (level > e) {
            e = attack * e + (1.0 - attack) * level;
        } else {
            e = release * e + (1.0 - release) * level;
        }
        double gain = 1.0;
        if (e > threshold) {
            // The fast functions are used instead of the standard ones because the test compares
            // bits, and a different rounding in the last place would already fail it.
            const double reduction = (20.0 * fast_log10(std::max(e, 1e-9)) - threshold_db) * slope;
            // The factor is ln(10)/20, so this equals 10^(-reduction/20): 15 dB gives about 0.178.
            gain = fast_exp(-reduction * 0.11512925464970228420);
            if (gain < 1.0) max_reduction = std::max(max_reduction, reduction);
        }
        // Gain is applied before make-up. Regrouping the product could change its rounding and
        // break the bitwise comparison.
        samples[2 * i] = static_cast<float>(left * gain * makeup);
        samples[2 * i + 1] = static_cast<float>(right * gain * makeup);
    }
    return {e, max_reduction};
}

// Bursts that cross the threshold both ways, a few non-finite and huge samples, blocks longer
// than the kernel's chunk and with odd tails, thresholds down to the logarithm's floor and
// ratios that do not compress: every path gives the plain kernel's bits.
TEST(CompressorPaths, EveryPathGivesThePlainKernelBits) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int kFrames = 700;
    std::vector<float> signal(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Forty loud frames are followed by eighty quiet ones, so the detector both attacks and
        // releases within a run.
        const float burst = (i / 40) % 3 == 0 ? 1.5f : 0.05f;
        signal[2 * i] = burst * unit(gen);
        signal[2 * i + 1] = burst * unit(gen);
    }
    // These three sit in frames 697, 690 and 650, so only the 700-frame run reaches them; the
    // shorter runs see ordinary samples alone.
    signal[1395] = std::numeric_limits<float>::quiet_NaN();
    signal[1380] = std::numeric_limits<float>::infinity();
    signal[1300] = 3e38f;
    struct Settings {
        double threshold, ratio, makeup;
    };
    const Settings settings[] = {
        {0.1, 4.0, 1.0}, {1e-12, 8.0, 0.5}, {0.3, 1.0, 2.0}, {0.02, 20.0, 1.3}};
    const int kBlockSizes[] = {700, 513, 9, 3, 1};
    for (SimdPath path : {SimdPath::off, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512}) {
        // Paths wider than this machine supports are skipped, which relies on the enum values
        // rising with width.
        if (static_cast<int>(path) > static_cast<int>(widest_simd_path())) continue;
        for (const Settings& set : settings) {
            SCOPED_TRACE(std::string(simd_path_name(path)) + ", threshold " +
                         std::to_string(set.threshold) + ", ratio " + std::to_string(set.ratio));
            for (int frames : kBlockSizes) {
                std::vector<float> want(signal.begin(), signal.begin() + 2 * frames);
                std::vector<float> got = want;
                const CompressorResult w = reference_compressor(
                    want.data(), frames, 0.2, set.threshold, set.ratio, 0.99, 0.9995, set.makeup);
                const CompressorResult g =
                    apply_compressor_jit(got.data(), frames, 0.2, set.threshold, set.ratio, 0.99,
                                         0.9995, set.makeup, path);
                for (std::size_t k = 0; k < got.size(); ++k) {
                    if (std::isnan(want[k])) {  // a NaN's sign is left to the compiler
                        ASSERT_TRUE(std::isnan(got[k])) << frames << ", sample " << k;
                    } else {
                        // Comparing bytes is stricter than ==, which would accept -0.0 for 0.0.
                        ASSERT_EQ(std::memcmp(&got[k], &want[k], 4), 0)
                            << frames << ", sample " << k << ": " << got[k] << " " << want[k];
                    }
                }
                ASSERT_EQ(std::memcmp(&g.envelope, &w.envelope, sizeof w.envelope), 0) << frames;
                ASSERT_EQ(g.max_reduction_db, w.max_reduction_db) << frames;
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
