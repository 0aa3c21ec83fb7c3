// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "chain/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fast_math.h"
#include "engine/lane_math.h"

namespace zarvo {

namespace {

constexpr double kMinTimeS = 0.0001;  // attack and release floor, seconds
constexpr double kLogFloor = 1e-9;    // levels are floored here before their logarithms
constexpr double kLn10Over20 = 0.11512925464970228420;  // ln 10 / 20: dB to natural exponent

double smoothing_coefficient(double time_s, int sample_rate) {
    return std::exp(-1.0 / (sample_rate * std::max(kMinTimeS, time_s)));
}

double db_to_linear(double db) {
    return std::pow(10.0, db / 20.0);
}

// What the gain stage needs to know about the settings.
struct GainLaw {
    double threshold_linear;
    double threshold_db;
    double slope;   // dB of reduction per dB above the threshold
    double makeup;  // linear
};

}  // namespace

Compressor::Compressor(int sample_rate_) : sample_rate(sample_rate_) {}

void Compressor::process(float* samples, int num_frames) {
    if (!enabled) {
        current_gr = 0.0;
        return;
    }
    const double attack_coeff = smoothing_coefficient(attack, sample_rate);
    const double release_coeff = smoothing_coefficient(release, sample_rate);
    const double threshold_linear = db_to_linear(threshold);
    double makeup_db = makeup;
    // The automatic term restores what a full-scale signal loses. A ratio of 0 (only reachable
    // from a hand-edited preset) compresses nothing and so gets no automatic make-up either.
    if (auto_makeup && ratio != 0.0) makeup_db += -threshold * (1.0 - 1.0 / ratio);

    const CompressorResult result =
        apply_compressor_jit(samples, num_frames, envelope, threshold_linear, ratio, attack_coeff,
                             release_coeff, db_to_linear(makeup_db));
    // A non-finite sample would leave the detector at NaN or infinity for good, which switches
    // compression off (or pins it) for the rest of the run: start the detector afresh instead.
    envelope = std::isfinite(result.envelope) ? result.envelope : 0.0;
    current_gr = result.max_reduction_db;
}

namespace {

// The gain stage for n frames whose detector levels are already in env, W frames at a time:
// above the threshold, the reduction in dB from the level's logarithm and the gain from the
// exponential, applied with the make-up gain to both channels. Returns the larger of
// max_reduction and every reduction that lowered the gain.
template <int W>
[[gnu::always_inline]] inline double apply_gains(float* samples, const double* env, int n,
                                                 const GainLaw& law, double max_reduction) {
    using V = typename lane_math::Lanes<W>::V;
    using F = typename lane_math::Lanes<2 * W>::F;  // W frames, interleaved
    V most = {};
    int i = 0;
    for (; i + W <= n; i += W) {
        const V e = lane_math::load<V>(env + i);
        V gain = lane_math::splat<V>(1.0);
        if (lane_math::any(e > law.threshold_linear)) {
            const V level = e > law.threshold_linear ? lane_math::max_of(kLogFloor, e) : V{} + 1.0;
            const V overshoot = 20.0 * lane_math::log10_of(level) - law.threshold_db;
            const V reduction = overshoot * law.slope;
            const V lowered = lane_math::exp_of(V(-reduction * kLn10Over20));
            gain = e > law.threshold_linear ? lowered : gain;
            most = gain < 1.0 ? (most < reduction ? reduction : most) : most;
        }
        // Each frame's gain for both of its samples.
        V g0, g1;
        for (int k = 0; k < W; ++k) {
            g0[k] = gain[k / 2];
            g1[k] = gain[W / 2 + k / 2];
        }
        F x;
        std::memcpy(&x, samples + 2 * i, sizeof x);
        V x0, x1;
        for (int k = 0; k < W; ++k) {
            x0[k] = x[k];
            x1[k] = x[W + k];
        }
        x0 = x0 * g0 * law.makeup;
        x1 = x1 * g1 * law.makeup;
        for (int k = 0; k < W; ++k) {
            x[k] = static_cast<float>(x0[k]);
            x[W + k] = static_cast<float>(x1[k]);
        }
        std::memcpy(samples + 2 * i, &x, sizeof x);
    }
    for (int k = 0; k < W; ++k) max_reduction = std::max(max_reduction, most[k]);
    for (; i < n; ++i) {
        const double e = env[i];
        double gain = 1.0;
        if (e > law.threshold_linear) {
            const double overshoot = 20.0 * fast_log10(std::max(e, kLogFloor)) - law.threshold_db;
            const double reduction = overshoot * law.slope;
            gain = fast_exp(-reduction * kLn10Over20);
            if (gain < 1.0) max_reduction = std::max(max_reduction, reduction);
        }
        const double left = samples[2 * i];
        const double right = samples[2 * i + 1];
        samples[2 * i] = static_cast<float>(left * gain * law.makeup);
        samples[2 * i + 1] = static_cast<float>(right * gain * law.makeup);
    }
    return max_reduction;
}

double gains_baseline(float* samples, const double* env, int n, const GainLaw& law, double most) {
    return apply_gains<2>(samples, env, n, law, most);
}
ZARVO_TARGET_AVX2 double gains_avx2(float* samples, const double* env, int n, const GainLaw& law,
                                    double most) {
    return apply_gains<4>(samples, env, n, law, most);
}
ZARVO_TARGET_AVX512 double gains_avx512(float* samples, const double* env, int n,
                                        const GainLaw& law, double most) {
    return apply_gains<8>(samples, env, n, law, most);
}

}  // namespace

CompressorResult apply_compressor_jit(float* samples, int num_frames, double envelope,
                                      double threshold_linear, double ratio, double attack_coeff,
                                      double release_coeff, double makeup_gain_linear,
                                      SimdPath path) {
    const GainLaw law{
        .threshold_linear = threshold_linear,
        .threshold_db = 20.0 * std::log10(std::max(threshold_linear, kLogFloor)),
        .slope = ratio > 1.0 ? 1.0 - 1.0 / ratio : 0.0,
        .makeup = makeup_gain_linear,
    };
    const double attack_rest = 1.0 - attack_coeff;
    const double release_rest = 1.0 - release_coeff;
    // The detector is one long recurrence, taken frame by frame (without a branch: rising and
    // falling levels alternate too often to predict); the gains that follow from it are
    // independent, so they run several frames at a time.
    constexpr int kChunk = 256;
    double env[kChunk];
    double e = envelope;
    double max_reduction = 0.0;
    for (int start = 0; start < num_frames; start += kChunk) {
        float* chunk = samples + 2 * start;
        const int n = std::min(kChunk, num_frames - start);
        for (int i = 0; i < n; ++i) {
            const double level = std::max(std::fabs(static_cast<double>(chunk[2 * i])),
                                          std::fabs(static_cast<double>(chunk[2 * i + 1])));
            const bool rising = level > e;
            e = (rising ? attack_coeff : release_coeff) * e +
                (rising ? attack_rest : release_rest) * level;
            env[i] = e;
        }
        if (path >= SimdPath::avx512) {
            max_reduction = gains_avx512(chunk, env, n, law, max_reduction);
        } else if (path >= SimdPath::avx2) {
            max_reduction = gains_avx2(chunk, env, n, law, max_reduction);
        } else {
            max_reduction = gains_baseline(chunk, env, n, law, max_reduction);
        }
    }
    return {e, max_reduction};
}

}  // namespace zarvo
