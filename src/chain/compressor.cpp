#include "chain/compressor.h"

#include <algorithm>
#include <cmath>

#include "engine/fast_math.h"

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

CompressorResult apply_compressor_jit(float* samples, int num_frames, double envelope,
                                      double threshold_linear, double ratio, double attack_coeff,
                                      double release_coeff, double makeup_gain_linear) {
    const double slope = ratio > 1.0 ? 1.0 - 1.0 / ratio : 0.0;
    const double threshold_db = 20.0 * std::log10(std::max(threshold_linear, kLogFloor));
    double e = envelope;
    double max_reduction = 0.0;
    for (int i = 0; i < num_frames; ++i) {
        const double left = samples[2 * i];
        const double right = samples[2 * i + 1];
        const double level = std::max(std::fabs(left), std::fabs(right));
        if (level > e) {
            e = attack_coeff * e + (1.0 - attack_coeff) * level;
        } else {
            e = release_coeff * e + (1.0 - release_coeff) * level;
        }
        double gain = 1.0;
        if (e > threshold_linear) {
            // 10^(−reduction / 20) as e^(−reduction · ln 10 / 20); the gain reduction in dB is the
            // reduction itself, so the meter needs no logarithm of the gain.
            const double overshoot = 20.0 * fast_log10(std::max(e, kLogFloor)) - threshold_db;
            const double reduction = overshoot * slope;
            gain = fast_exp(-reduction * kLn10Over20);
            if (gain < 1.0) max_reduction = std::max(max_reduction, reduction);
        }
        samples[2 * i] = static_cast<float>(left * gain * makeup_gain_linear);
        samples[2 * i + 1] = static_cast<float>(right * gain * makeup_gain_linear);
    }
    return {e, max_reduction};
}

}  // namespace zarvo
