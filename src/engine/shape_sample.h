// One sample of any operator or LFO shape, for one value (T = double) or for one value per lane
// (T a GCC vector of doubles: two LFO samples at once, or one voice per lane). Both forms run the
// same operations per value, so a lane gets exactly the bits the one-value form gives; where the
// one-value form branches, the lanes compute both sides and pick per lane.
//
// The inputs that several shapes share (cycle position, sine of the phase, irregular steps) are
// each computed on first use. A scalar evaluation is compiled for fixed shapes, so the compiler
// resolves the "computed yet" flags and keeps only the work those shapes need.
#pragma once

#include <cstddef>

#include "engine/lane_math.h"
#include "engine/morph_wave.h"
#include "engine/voice_shapes.h"

namespace zarvo::voice_shapes {

template <class T>
class ShapeSample {
  public:
    // frequency and sample rate serve the anti-aliasing decisions of the operator banks.
    ShapeSample(T phase, T frequency, double sample_rate)
        : phase_(phase), abs_freq_(lane_math::abs_of(frequency)), sample_rate_(sample_rate) {}

    template <Shape S>
    [[gnu::always_inline]] T eval() {
        using lane_math::abs_of;
        using lane_math::min_of;
        if constexpr (S == Shape::basic_sine)
            return basic<0>();
        else if constexpr (S == Shape::basic_sawtooth)
            return basic<1>();
        else if constexpr (S == Shape::basic_square)
            return basic<2>();
        else if constexpr (S == Shape::basic_triangle)
            return basic<3>();
        else if constexpr (S == Shape::pulse50 || S == Shape::lfo_square)
            return pulse(0.5);
        else if constexpr (S == Shape::pulse20 || S == Shape::lfo_pulse20)
            return pulse(0.2);
        else if constexpr (S == Shape::pulse80 || S == Shape::lfo_pulse80)
            return pulse(0.8);
        else if constexpr (S == Shape::rect)
            return 2.0 * abs_of(sin_phase()) - 1.0;
        else if constexpr (S == Shape::soft)
            return tanh_value(3.0 * sin_phase());
        else if constexpr (S == Shape::hard)
            return sign_of(sin_phase());
        else if constexpr (S == Shape::seg)
            return seg();
        else if constexpr (S == Shape::smooth)
            return tanh_value(3.0 * seg());
        else if constexpr (S == Shape::asym) {
            const T v = seg();
            return sign_of(v) * min_of(1.0, 1.5 * abs_of(v));
        } else if constexpr (S == Shape::lfo_saw_down)
            return 1.0 - 2.0 * p();
        else if constexpr (S == Shape::lfo_saw_up)
            return 2.0 * p() - 1.0;
        else if constexpr (S == Shape::lfo_triangle)
            return p() < 0.5 ? T(4.0 * p() - 1.0) : T(3.0 - 4.0 * p());
        else if constexpr (S == Shape::lfo_rectified)
            return 2.0 * abs_of(lfo_sine()) - 1.0;
        else if constexpr (S == Shape::lfo_sine)
            return lfo_sine();
        else if constexpr (S == Shape::lfo_irregular)
            return lfo_irregular();
        else if constexpr (S == Shape::lfo_irregular_smooth)
            return tanh_value(2.5 * lfo_irregular());
    }

    // Above 1000 Hz the "Pulse" bank turns into a sine, fully from 8000 Hz up.
    [[gnu::always_inline]] T blend_toward_sine(T v) {
        const auto high = abs_freq_ > 1000.0;
        if (!lane_math::any(high)) return v;
        const T blend = lane_math::min_of(1.0, (abs_freq_ - 1000.0) / 7000.0);
        const T blended = v * (1.0 - blend) + sin_phase() * blend;
        return pick(high, blended, v);
    }

  private:
    static constexpr bool kScalar = lane_math::is_scalar<T>;

    template <class M>
    [[gnu::always_inline]] static T pick(M m, T a, T b) {
        return m ? a : b;
    }

    [[gnu::always_inline]] static T sign_of(T v) {
        return v >= 0.0 ? lane_math::splat<T>(1.0) : lane_math::splat<T>(-1.0);
    }

    [[gnu::always_inline]] static T tanh_value(T x) {
        if constexpr (kScalar) {
            return fast_tanh(x);
        } else {
            return lane_math::tanh_of(x);
        }
    }

    [[gnu::always_inline]] T p() {
        if (!have_p_) {
            p_ = cycle_position(phase_);
            have_p_ = true;
        }
        return p_;
    }

    [[gnu::always_inline]] T sin_phase() {
        if (!have_sin_) {
            if constexpr (kScalar) {
                sin_ = fast_sin(phase_);
            } else {
                sin_ = lane_math::sin_of(phase_);
            }
            have_sin_ = true;
        }
        return sin_;
    }

    [[gnu::always_inline]] T pulse(double duty) {
        return p() < duty ? lane_math::splat<T>(1.0) : lane_math::splat<T>(-1.0);
    }

    // Poly-BLEP edge correction, as poly_blep_jit.
    [[gnu::always_inline]] static T blep(T t, T dt) {
        if constexpr (kScalar) {
            return poly_blep_jit(t, dt);
        } else {
            const T u = t / dt;
            const T rise = 2.0 * u - u * u - 1.0;
            const T w = (t - 1.0) / dt;
            const T fall = w * w + 2.0 * w + 1.0;
            return t < dt ? rise : (t > 1.0 - dt ? fall : T{});
        }
    }

    // The band-limited basic shapes by shape code (0 sine, 1 sawtooth, 2 square, 3 triangle);
    // close to Nyquist each becomes a sine fading out toward half the sample rate.
    template <int Code>
    [[gnu::always_inline]] T basic() {
        const auto near = near_nyquist(abs_freq_, sample_rate_);
        if constexpr (kScalar) {
            if (near) return nyquist_fade();
            return basic_shape<Code>();
        } else {
            if (!lane_math::any(near)) return basic_shape<Code>();
            const T fade = nyquist_fade();
            if (lane_math::all(near)) return fade;
            return pick(near, fade, basic_shape<Code>());
        }
    }

    [[gnu::always_inline]] T nyquist_fade() {
        return nyquist_faded(sin_phase(), abs_freq_, sample_rate_);
    }

    template <int Code>
    [[gnu::always_inline]] T basic_shape() {
        const T a = abs_freq_;
        T dt = a / sample_rate_;
        dt = dt == 0.0 ? lane_math::splat<T>(1e-09) : dt;
        if constexpr (Code == 1) {
            return (2.0 * p() - 1.0) - blep(p(), dt);
        } else if constexpr (Code == 2) {
            T v = p() < 0.5 ? lane_math::splat<T>(1.0) : lane_math::splat<T>(-1.0);
            T q = p() + 0.5;
            q = q >= 1.0 ? T(q - 1.0) : q;
            return v + blep(p(), dt) - blep(q, dt);
        } else if constexpr (Code == 3) {
            const T rising = 4.0 * p() - 1.0, falling = 3.0 - 4.0 * p();
            const T naive = pick(p() < 0.5, rising, falling);
            const auto high = a > 1000.0;
            if (!lane_math::any(high)) return naive;
            const T blend = lane_math::min_of(1.0, (a - 1000.0) / 7000.0);
            return pick(high, T(naive * (1.0 - blend) + sin_phase() * blend), naive);
        } else {
            return sin_phase();
        }
    }

    // The 16-step irregular wave, linearly interpolated and periodic.
    [[gnu::always_inline]] T seg() {
        if (!have_seg_) {
            const T x = p() * 16.0;
            if constexpr (kScalar) {
                int k = static_cast<int>(x);
                k = k < 0 ? 0 : (k > 15 ? 15 : k);
                const int k2 = (k + 1) & 15;
                const double a = x - k;
                seg_ = IRREGULAR_STEPS[static_cast<std::size_t>(k)] * (1.0 - a) +
                       IRREGULAR_STEPS[static_cast<std::size_t>(k2)] * a;
            } else {
                // x lies in [0, 16), so its floor is the integer part the one-value form takes.
                const T k = lane_math::clamp_of(lane_math::floor_of(x), 0.0, 15.0);
                T lo, hi;
                for (int l = 0; l < static_cast<int>(sizeof(T) / 8); ++l) {
                    const int j = k[l] >= 0.0 && k[l] <= 15.0 ? static_cast<int>(k[l]) : 0;
                    lo[l] = IRREGULAR_STEPS[static_cast<std::size_t>(j)];
                    hi[l] = IRREGULAR_STEPS[static_cast<std::size_t>((j + 1) & 15)];
                }
                const T a = x - k;
                seg_ = lo * (1.0 - a) + hi * a;
            }
            have_seg_ = true;
        }
        return seg_;
    }

    // LFO sine of the cycle position: sin(2π × p).
    [[gnu::always_inline]] T lfo_sine() {
        if (!have_lfo_sin_) {
            if constexpr (kScalar) {
                lfo_sin_ = fast_sin(TWO_PI * p());
            } else {
                lfo_sin_ = lane_math::sin_of(T(TWO_PI * p()));
            }
            have_lfo_sin_ = true;
        }
        return lfo_sin_;
    }

    // sine + 0.35 sin 3x + 0.2 sin 5x, the harmonics from the exact multiple-angle identities
    // sin 3x = s(3 − 4s²) and sin 5x = s(5 − 20s² + 16s⁴).
    [[gnu::always_inline]] T lfo_irregular() {
        const T sv = lfo_sine();
        const T s2 = sv * sv;
        const T sin3 = sv * (3.0 - 4.0 * s2);
        const T sin5 = sv * (5.0 - 20.0 * s2 + 16.0 * (s2 * s2));
        return sv + 0.35 * sin3 + 0.2 * sin5;
    }

    T phase_;
    T abs_freq_;
    double sample_rate_;
    T p_{}, sin_{}, seg_{}, lfo_sin_{};
    bool have_p_ = false, have_sin_ = false, have_seg_ = false, have_lfo_sin_ = false;
};

}  // namespace zarvo::voice_shapes
