#include "chain/dj_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarvo {

namespace {

// max(lower, min(upper, x)) in this argument order: a NaN x ends at the upper bound.
double clamp_upper_first(double x, double lower, double upper) {
    return std::max(lower, std::min(upper, x));
}

constexpr double kMinLowPassHz = 20.0;
constexpr double kMinHighPassHz = 10.0;
constexpr double kMaxCutoffHz = 22000.0;
constexpr double kMinQ = 0.5;
constexpr double kMaxQ = 25.0;
constexpr int kMaxStages = 4;

// Frequency coefficient of a state-variable section; capped at 1 to keep it stable, so every
// cutoff above a sixth of the sample rate filters alike.
double svf_coefficient(double cutoff_hz, int sample_rate) {
    const double f = 2.0 * std::sin(std::numbers::pi * cutoff_hz / sample_rate);
    return f > 1.0 ? 1.0 : f;
}

bool finite(double v) { return std::isfinite(v); }

struct SectionOutput {
    double low;   // after a restart, if there was one
    double high;  // as computed from the input
};

// Advances one state-variable section (band memory st[0], low memory st[1]) by one sample; a
// section whose memories turn non-finite restarts at rest.
inline SectionOutput run_section(float* st, double x, double f, double d) {
    const double b = st[0];
    const double l = st[1];
    double low = l + f * b;
    const double high = x - low - d * b;
    double band = std::tanh(f * high + b);
    if (!finite(band) || !finite(low)) {
        band = 0.0;
        low = 0.0;
    }
    st[0] = static_cast<float>(band);
    st[1] = static_cast<float>(low);
    return {low, high};
}

}  // namespace

DJFilter::DJFilter(int sample_rate) : sample_rate(sample_rate) {}

void DJFilter::set_param(double value) {
    if (value < 0.0) {
        cutoff_lpf = 20.0 * std::pow(1000.0, 1.0 + value);
        cutoff_hpf = 10.0;
    } else {
        cutoff_hpf = 20.0 * std::pow(1000.0, value);
        cutoff_lpf = 22000.0;
    }
    cutoff_lpf = clamp_upper_first(cutoff_lpf, kMinLowPassHz, kMaxCutoffHz);
    cutoff_hpf = clamp_upper_first(cutoff_hpf, kMinHighPassHz, kMaxCutoffHz);
}

void DJFilter::set_q(double q_value) { q = clamp_upper_first(q_value, kMinQ, kMaxQ); }

void DJFilter::set_order(double order_value) {
    // Truncate and clamp while still a double: a NaN or huge value must not reach the int cast.
    order = static_cast<int>(clamp_upper_first(std::trunc(order_value), 1.0, kMaxStages));
}

void DJFilter::process(float* samples, int num_frames, double mod_filter, double mod_res) {
    const double sweep = std::pow(2.0, 5.0 * mod_filter);
    const double lp = clamp_upper_first(cutoff_lpf * sweep, kMinLowPassHz, kMaxCutoffHz);
    const double hp = clamp_upper_first(cutoff_hpf * sweep, kMinHighPassHz, kMaxCutoffHz);
    const double q_eff = clamp_upper_first(q + 10.0 * mod_res, kMinQ, kMaxQ);
    apply_dj_filter_jit(samples, num_frames, &state[0][0], lp, hp, q_eff, sample_rate, order);
}

void apply_dj_filter_jit(float* samples, int num_frames, float* state, double cutoff_lp,
                         double cutoff_hp, double q, int sample_rate, int order) {
    const double f_lp = svf_coefficient(cutoff_lp, sample_rate);
    const double f_hp = svf_coefficient(cutoff_hp, sample_rate);
    const double d = 1.0 / q;
    const int stages = std::clamp(order, 0, kMaxStages);  // never index past the 16 slots

    for (int i = 0; i < num_frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            float* row = state + 16 * ch;
            double x = samples[2 * i + ch];
            for (int s = 0; s < stages; ++s) {
                float* st = row + 4 * s;
                // Low-pass section, then the high-pass section fed with its (double) output.
                const double low = run_section(st, x, f_lp, d).low;
                x = run_section(st + 2, low, f_hp, d).high;
            }
            samples[2 * i + ch] = static_cast<float>(x);
        }
    }
}

}  // namespace zarvo
