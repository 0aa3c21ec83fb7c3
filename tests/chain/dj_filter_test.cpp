#include "chain/dj_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/fast_math.h"
#include "engine/flush_denormals.h"

namespace zarvo {
namespace {

constexpr int kRate = 44100;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<float> stereo_sine(double freq_hz, double amplitude, int frames) {
    std::vector<float> block(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float v =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq_hz * i / kRate));
        block[2 * i] = v;
        block[2 * i + 1] = v;
    }
    return block;
}

// Gain of the filter on a sine, measured by RMS over the last half second of two seconds run
// through process() in 512-frame blocks.
// The default amplitude is small enough that the sections' saturation stays out of the way.
double sine_gain(DJFilter& filter, double freq_hz, double amplitude = 0.25, int channel = 0) {
    const int frames = 2 * kRate;
    std::vector<float> block = stereo_sine(freq_hz, amplitude, frames);
    for (int start = 0; start < frames; start += 512) {
        filter.process(block.data() + 2 * start, std::min(512, frames - start));
    }
    double sum = 0.0;
    const int from = frames - kRate / 2;
    for (int i = from; i < frames; ++i)
        sum += double(block[2 * i + channel]) * block[2 * i + channel];
    const double rms = std::sqrt(sum / (frames - from));
    return rms / (amplitude / std::sqrt(2.0));
}

TEST(DJFilterSettings, KnobSetsOneSideAndClampsCutoffs) {
    struct Case {
        double knob, lpf, hpf;
    };
    const Case cases[] = {
        {-1.0, 20.0, 10.0},       {-0.5, 632.4555320336759, 10.0},
        {0.0, 22000.0, 20.0},     {0.5, 22000.0, 632.4555320336759},
        {1.0, 22000.0, 20000.0},  {-2.0, 20.0, 10.0},  // 0.02 Hz raised to the floor
        {2.0, 22000.0, 22000.0},                       // 20 MHz lowered to the ceiling
        {kNaN, 22000.0, 22000.0},                      // NaN lands on the upper bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        DJFilter filter(kRate);
        filter.set_param(c.knob);
        EXPECT_NEAR(filter.cutoff_lpf, c.lpf, 1e-9);
        EXPECT_NEAR(filter.cutoff_hpf, c.hpf, 1e-9);
    }
}

TEST(DJFilterSettings, ResonanceAndOrderClamp) {
    struct QCase {
        double in, out;
    };
    for (const QCase& c :
         {QCase{0.1, 0.5}, QCase{3.0, 3.0}, QCase{40.0, 25.0}, QCase{kNaN, 25.0}}) {
        DJFilter filter(kRate);
        filter.set_q(c.in);
        EXPECT_EQ(filter.q, c.out) << c.in;
    }
    struct OrderCase {
        double in;
        int out;
    };
    const OrderCase orders[] = {
        {2.9, 2},  {0.0, 1}, {9.0, 4},  {-3.0, 1},
        {-0.5, 1}, {4.0, 4}, {kNaN, 4}, {std::numeric_limits<double>::infinity(), 4}};
    for (const OrderCase& c : orders) {
        DJFilter filter(kRate);
        filter.set_order(c.in);
        EXPECT_EQ(filter.order, c.out) << c.in;
    }
}

// process() must hand the kernel the modulated, clamped cutoffs and Q: compare it with the kernel
// run on the values worked out by hand.
TEST(DJFilterModulation, ProcessRunsKernelWithModulatedSettings) {
    struct Case {
        const char* name;
        double knob, q, mod_filter, mod_res;
        double lp, hp, q_eff;
    };
    const Case cases[] = {
        {"five octaves up", -0.5, 0.707, 1.0, 0.0, 632.4555320336759 * 32.0, 320.0, 0.707},
        {"five octaves down", 0.5, 0.707, -1.0, 0.0, 22000.0 / 32.0, 632.4555320336759 / 32.0,
         0.707},
        {"resonance to ceiling", 0.0, 0.707, 0.0, 2.5, 22000.0, 20.0, 25.0},
        {"resonance to floor", 0.0, 0.707, 0.0, -1.0, 22000.0, 20.0, 0.5},
        {"NaN modulations", -0.5, 0.707, kNaN, kNaN, 22000.0, 22000.0, 25.0},
    };
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> input(2 * 256);
        for (float& x : input) x = noise(gen);
        DJFilter filter(kRate);
        filter.set_param(c.knob);
        filter.set_q(c.q);
        filter.set_order(2);
        std::vector<float> via_process = input;
        filter.process(via_process.data(), 256, c.mod_filter, c.mod_res);

        float state[2][16] = {};
        std::vector<float> via_kernel = input;
        apply_dj_filter_jit(via_kernel.data(), 256, &state[0][0], c.lp, c.hp, c.q_eff, kRate, 2);
        EXPECT_EQ(via_process, via_kernel);
        EXPECT_EQ(0, std::memcmp(state, filter.state, sizeof state));
    }
}

TEST(DJFilterState, RingingAtTheBottomOfTheFloatRangeComesToRest) {
    // As the audio thread runs, subnormals flushed, so only a limit cycle can keep it going; and
    // as the synthesizer asks after each block.
    const ScopedFlushDenormals flush;
    for (const int order : {1, 4}) {
        SCOPED_TRACE(order);
        DJFilter filter(kRate);
        filter.set_order(order);
        std::vector<float> block(2 * 512);
        for (int i = 0; i < 512; ++i)
            block[2 * i] = block[2 * i + 1] =
                0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / kRate));
        filter.process(block.data(), 512);
        int blocks = 0;
        auto at_rest = [&] {
            for (const auto& channel : filter.state)
                for (const float m : channel)
                    if (m != 0.0f) return false;
            return true;
        };
        for (; blocks < 20000 && !at_rest(); ++blocks) {
            std::fill(block.begin(), block.end(), 0.0f);
            filter.process(block.data(), 512);
            filter.settle_when_inaudible();
            // Whatever rings on is far below anything a device or a file could carry.
            if (blocks > 200) {
                for (const float v : block) ASSERT_LT(std::fabs(v), DJFilter::kSettleLevel);
            }
        }
        EXPECT_LT(blocks, 20000) << "still ringing after " << blocks << " blocks of silence";
    }
}

TEST(DJFilterResponse, LowPassHighPassAndSlopes) {
    struct Case {
        const char* name;
        double knob;
        int order;
        double q, freq_hz, min_gain, max_gain;
        double amplitude = 0.25;
    };
    const Case cases[] = {
        {"low-pass passes lows", -0.5, 1, 0.707, 100.0, 0.95, 1.05},
        {"low-pass cuts highs", -0.5, 1, 0.707, 5000.0, 0.0, 0.03},
        {"four stages cut far more", -0.5, 4, 0.707, 2500.0, 0.0, 1e-4},
        {"knob -1 at 48 dB is almost silent", -1.0, 4, 0.707, 440.0, 0.0, 1e-6},
        {"centre passes the midrange", 0.0, 1, 0.707, 1000.0, 0.97, 1.03},
        {"high-pass cuts lows", 0.5, 1, 0.707, 100.0, 0.0, 0.05},
        {"high-pass passes highs", 0.5, 1, 0.707, 2000.0, 0.95, 1.05},
        {"resonance lifts the cutoff", -0.5, 1, 5.0, 632.4555320336759, 3.0, 8.0, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DJFilter filter(kRate);
        filter.set_param(c.knob);
        filter.set_order(c.order);
        filter.set_q(c.q);
        const double gain = sine_gain(filter, c.freq_hz, c.amplitude);
        EXPECT_GE(gain, c.min_gain);
        EXPECT_LE(gain, c.max_gain);
    }
}

TEST(DJFilterResponse, ChannelsAreFilteredIndependently) {
    DJFilter filter(kRate);
    filter.set_param(-0.5);
    std::vector<float> block = stereo_sine(5000.0, 0.25, 4096);
    for (int i = 0; i < 4096; ++i) block[2 * i + 1] = 0.0f;  // right channel silent
    filter.process(block.data(), 4096);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[2 * i + 1], 0.0f);
}

TEST(DJFilterState, StagesAboveTheOrderKeepTheirMemory) {
    DJFilter filter(kRate);
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 4; k < 16; ++k) filter.state[ch][k] = 0.125f * k;
    }
    std::vector<float> block = stereo_sine(300.0, 0.5, 512);
    filter.process(block.data(), 512);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NE(filter.state[ch][0], 0.0f);  // stage 0 ran
        for (int k = 4; k < 16; ++k) EXPECT_EQ(filter.state[ch][k], 0.125f * k);
    }
    // Raising the order brings those stages in from what they held.
    DJFilter fresh(kRate);
    std::memcpy(fresh.state, filter.state, sizeof fresh.state);
    fresh.set_order(4);
    filter.set_order(4);
    std::vector<float> a = stereo_sine(300.0, 0.5, 64);
    std::vector<float> b = a;
    filter.process(a.data(), 64);
    for (auto& row : fresh.state) {
        for (int k = 4; k < 16; ++k) row[k] = 0.0f;
    }
    fresh.process(b.data(), 64);
    EXPECT_NE(a, b);
}

// Zeros, huge values, NaN and noise: the saturating sections reset themselves on a non-finite
// value, so the filter's output and memory stay finite whatever comes in.
TEST(DJFilterBounds, OutputAndStateStayFiniteForHostileInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    enum Kind { zeros, huge, huge_alternating, nan_sprinkled, infinities, random_noise };
    auto sample = [&](Kind kind, int i) -> float {
        switch (kind) {
            case zeros:
                return 0.0f;
            case huge:
                return 1e5f;
            case huge_alternating:
                return i % 2 ? 1e5f : -1e5f;
            case nan_sprinkled:
                return i % 7 == 0 ? nan : noise(gen);
            case infinities:
                return i % 3 ? inf : -inf;
            case random_noise:
                return noise(gen);
        }
        return 0.0f;
    };
    for (Kind kind : {zeros, huge, huge_alternating, nan_sprinkled, infinities, random_noise}) {
        for (double knob : {-0.7, 0.0, 0.7}) {
            SCOPED_TRACE("input kind " + std::to_string(kind) + ", knob " + std::to_string(knob));
            DJFilter filter(kRate);
            filter.set_param(knob);
            filter.set_order(4);
            filter.set_q(25.0);
            std::vector<float> block(2 * 512);
            for (int b = 0; b < 8; ++b) {
                for (int i = 0; i < 1024; ++i) block[i] = sample(kind, i);
                filter.process(block.data(), 512);
                for (float y : block) ASSERT_TRUE(std::isfinite(y));
                if (kind == zeros) {
                    for (float y : block) ASSERT_EQ(y, 0.0f);
                }
            }
            for (auto& row : filter.state) {
                for (float s : row) ASSERT_TRUE(std::isfinite(s));
            }
        }
    }
}

// Stages side by side in one register (AVX2, AVX-512) against the two-lane form, bit for bit:
// every order, blocks shorter than the stage pipeline, loud saturating input with non-finite
// values that restart the sections, memories carried from block to block.
// The filter written the plain way, frame by frame and stage by stage, one channel at a time:
// the judge of every kernel. Each section's memories pass through float; a section whose new
// memories are not finite restarts at rest.
void reference_filter(float* samples, int num_frames, float* state, double f_lp, double f_hp,
                      double d, int order) {
    auto section = [d](float& band, float& low, double x, double f, double& high) {
        const double b = band;
        double l = low + f * b;
        high = x - l - d * b;
        double next_band = fast_tanh(f * high + b);
        if (!std::isfinite(next_band) || !std::isfinite(l)) next_band = l = 0.0;
        band = static_cast<float>(next_band);
        low = static_cast<float>(l);
        return l;
    };
    for (int i = 0; i < num_frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            float* mem = state + 16 * c;
            double x = samples[2 * i + c];
            for (int s = 0; s < order; ++s) {
                double high;
                const double low = section(mem[4 * s], mem[4 * s + 1], x, f_lp, high);
                section(mem[4 * s + 2], mem[4 * s + 3], low, f_hp, x);
            }
            samples[2 * i + c] = static_cast<float>(x);
        }
    }
}

// Loud input with NaNs (restarts) through every order and every instruction set, in blocks of
// odd sizes (shorter than the pipeline of sections, too), against the plain filter: the same
// output and memory bits.
TEST(DJFilterPaths, EveryPathGivesThePlainFilterBits) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> loud(-3.0f, 3.0f);
    const int kBlockSizes[] = {1, 2, 3, 5, 7, 8, 64, 256};
    std::vector<float> signal(2 * 346 * 2);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = i % 301 == 7 ? std::numeric_limits<float>::quiet_NaN() : loud(gen);
        if (i % 37 == 3) signal[i] *= 20.0f;  // drives the sections' tanh beyond its rational range
    }
    const double cutoff_lp = 900.0, cutoff_hp = 150.0, q = 12.0;
    const double f_lp = 2.0 * std::sin(std::numbers::pi * cutoff_lp / kRate);
    const double f_hp = 2.0 * std::sin(std::numbers::pi * cutoff_hp / kRate);
    for (SimdPath path : {SimdPath::off, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512}) {
        if (static_cast<int>(path) > static_cast<int>(widest_simd_path())) continue;
        for (int order = 1; order <= 4; ++order) {
            SCOPED_TRACE(std::string(simd_path_name(path)) + ", order " + std::to_string(order));
            float want_state[32], got_state[32];
            for (int k = 0; k < 32; ++k) want_state[k] = got_state[k] = 0.01f * (k % 7) - 0.03f;
            std::size_t at = 0;
            for (int round = 0; round < 2; ++round) {
                for (int frames : kBlockSizes) {
                    std::vector<float> want(signal.begin() + at, signal.begin() + at + 2 * frames);
                    std::vector<float> got = want;
                    at += 2 * frames;
                    reference_filter(want.data(), frames, want_state, f_lp, f_hp, 1.0 / q, order);
                    apply_dj_filter_jit(got.data(), frames, got_state, cutoff_lp, cutoff_hp, q,
                                        kRate, order, path);
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0) << frames;
                    ASSERT_EQ(std::memcmp(got_state, want_state, sizeof got_state), 0) << frames;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zarvo
