// The morphing operator shape: four banks ("Classic", "Pulse", "Rectify", "Irregular") over a
// morph position 0..12, plus the wave folder and the repeatable noise hash. The per-sample
// functions are inline: the renderer calls them once per operator per sample.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/basic_wave.h"

namespace zarvo {

// Repeatable pseudo-random value for an integer index: [−1, 1), or [0, 1) when unipolar.
inline double deterministic_noise(long long index, bool unipolar = false) {
    const double x = static_cast<double>(index) + 123.45;
    double v = std::sin(x * 12.9898) * 43758.5453;
    v = v - std::floor(v);
    return unipolar ? v : 2.0 * v - 1.0;
}

// deterministic_noise(0) … deterministic_noise(15), the sixteen steps of the "Irregular" bank,
// written out bit-exact so the hot path needs no sine for them (a test checks them against the
// function).
inline constexpr std::array<double, 16> IRREGULAR_STEPS = {
    -0x1.46eb7115p-4,  -0x1.63e8537ccp-2, 0x1.189f52f2p-1,   0x1.acf1dca63p-1,
    0x1.61e23be0c6p-1, -0x1.091837bdap-3, -0x1.7f88504f6p-1, 0x1.dfd0e312ep-1,
    -0x1.9086a123cp-2, 0x1.7cefdd39p-3,   -0x1.b2bfb8875p-1, -0x1.1ed0bb474p-1,
    -0x1.efb6bb86ap-3, -0x1.00a9e84p-1,   -0x1.e11d710bcp-2, 0x1.2b204994cp-2,
};

// sin(x × (1 + 8 × amount)) above amount 0.001, otherwise x unchanged.
inline double wave_folder(double x, double amount) {
    if (amount <= 0.001) return x;
    return std::sin(x * (1.0 + 8.0 * amount));
}

namespace detail {

inline double pulse(double p, double duty) {
    return p < duty ? 1.0 : -1.0;
}

// Above 1000 Hz a shape without band-limiting turns into a sine, fully from 8000 Hz up.
inline double blend_toward_sine(double value, double phase, double frequency) {
    const double a = std::fabs(frequency);
    if (a <= 1000.0) return value;
    const double blend = std::min(1.0, (a - 1000.0) / 7000.0);
    if (blend == 1.0) return std::sin(phase);
    return value * (1.0 - blend) + std::sin(phase) * blend;
}

// The fixed 16-step waveform, linearly interpolated between steps and periodic over the cycle.
inline double irregular_seg(double p) {
    const double scaled = p * 16.0;
    int k = static_cast<int>(scaled);
    k = std::clamp(k, 0, 15);
    const int k2 = (k + 1) % 16;
    const double a = scaled - static_cast<double>(k);
    return IRREGULAR_STEPS[static_cast<std::size_t>(k)] * (1.0 - a) +
           IRREGULAR_STEPS[static_cast<std::size_t>(k2)] * a;
}

inline double hard_sine(double phase) {
    return std::sin(phase) >= 0.0 ? 1.0 : -1.0;
}

}  // namespace detail

inline double generate_wave_morphed_jit(double phase, double morph, double fold_amount,
                                        double frequency, double sample_rate) {
    using detail::cross_fade;
    if (!(morph >= 0.0)) {
        morph = 0.0;  // also a NaN position: the plain sine
    } else if (morph > 12.0) {
        morph = 12.0;
    }

    double value;
    if (morph < 3.0) {  // "Classic": sine, triangle, sawtooth, square from the basic generator
        auto basic = [&](int code) {
            return [=] { return generate_wave_jit(phase, code, frequency, sample_rate); };
        };
        if (morph <= 1.0) {
            value = cross_fade(basic(0), basic(3), morph);
        } else if (morph <= 2.0) {
            value = cross_fade(basic(3), basic(1), morph - 1.0);
        } else {
            value = cross_fade(basic(1), basic(2), morph - 2.0);
        }
    } else if (morph < 6.0) {  // "Pulse": fixed duties; a cross-fade gives a three-level wave
        const double lm = morph - 3.0;
        const double p = normalized_phase(phase);
        auto pulse = [p](double duty) { return [=] { return detail::pulse(p, duty); }; };
        if (lm <= 1.0) {
            value = cross_fade(pulse(0.5), pulse(0.2), lm);
        } else if (lm <= 2.0) {
            value = cross_fade(pulse(0.2), pulse(0.5), lm - 1.0);
        } else {
            value = cross_fade(pulse(0.5), pulse(0.8), lm - 2.0);
        }
        value = detail::blend_toward_sine(value, phase, frequency);
    } else if (morph < 9.0) {  // "Rectify": rectified, soft-clipped and hard-clipped sines
        const double lm = morph - 6.0;
        const double s = std::sin(phase);
        auto rect = [s] { return 2.0 * std::fabs(s) - 1.0; };
        auto soft = [s] { return std::tanh(3.0 * s); };
        auto hard = [s] { return s >= 0.0 ? 1.0 : -1.0; };
        if (lm <= 1.0) {
            value = cross_fade(rect, soft, lm);
        } else if (lm <= 2.0) {
            value = cross_fade(soft, hard, lm - 1.0);
        } else {
            value = hard();
        }
    } else {  // "Irregular": the 16-step waveform and its shaped variants
        const double lm = morph - 9.0;
        const double p = normalized_phase(phase);
        auto hard = [phase] { return detail::hard_sine(phase); };
        auto seg = [p] { return detail::irregular_seg(p); };
        if (lm <= 1.0) {
            value = cross_fade(hard, seg, lm * lm);  // squared: the steps fade in slowly
        } else {
            const double sg = seg();
            auto smooth = [sg] { return std::tanh(3.0 * sg); };
            if (lm <= 2.0) {
                value = cross_fade([sg] { return sg; }, smooth, lm - 1.0);
            } else {
                auto asym = [sg] {
                    const double sign = sg >= 0.0 ? 1.0 : -1.0;
                    return sign * std::min(1.0, 1.5 * std::fabs(sg));
                };
                value = cross_fade(smooth, asym, lm - 2.0);
            }
        }
    }

    if (fold_amount > 0.001) value = wave_folder(value, fold_amount);
    return value;
}

}  // namespace zarvo
