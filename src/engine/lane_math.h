// Arithmetic over lanes: a GCC vector of doubles holding one voice, one LFO sample or one filter
// section per lane. Loads and stores, masks folded into any / all, and the absolute value, min,
// max and clamp (with their NaN behaviour) also take a single double, so a formula written once
// as a template over T serves one value and a vector alike. The lane forms of the fast floor,
// exponential, logarithm, tanh and sine give every lane exactly the bits of the one-value forms
// in fast_math.h, whose shared arithmetic they call. Also the target attributes the lane kernels
// are compiled with, once per instruction set.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/fast_math.h"

// The instruction sets the lane kernels are compiled for, function by function; elsewhere the
// same kernels compile for the baseline.
#if defined(__x86_64__)
#define ZARVO_TARGET_AVX2 __attribute__((target("avx2")))
#define ZARVO_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))
#else
#define ZARVO_TARGET_AVX2
#define ZARVO_TARGET_AVX512
#endif

namespace zarvo {

// Two values in one baseline register (SSE2 on x86-64): two operators of one voice at once.
using double2 = double __attribute__((vector_size(16)));

namespace lane_math {

// The index of a lane width among the paths: 2 lanes 0, 4 lanes 1, 8 lanes 2.
constexpr int width_index(int lanes) {
    return lanes == 2 ? 0 : (lanes == 4 ? 1 : 2);
}

template <int W>
struct Lanes {
    typedef double V __attribute__((vector_size(8 * W)));        // one double per voice
    typedef std::int64_t M __attribute__((vector_size(8 * W)));  // all ones where a test holds
    typedef float F __attribute__((vector_size(4 * W)));         // W floats
};

template <class T>
inline constexpr bool is_scalar = std::is_same_v<T, double>;

// The mask type that goes with T.
template <class T>
using mask_of = decltype(T{} < T{});

template <class T>
[[gnu::always_inline]] inline T splat(double x) {
    if constexpr (is_scalar<T>) {
        return x;
    } else {
        return T{} + x;
    }
}

// A vector from, or into, W consecutive values of an array.
template <class V>
[[gnu::always_inline]] inline V load(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
[[gnu::always_inline]] inline void store(void* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

template <class T>
[[gnu::always_inline]] inline T abs_of(T x) {
    if constexpr (is_scalar<T>) {
        return std::fabs(x);
    } else {
        return reinterpret_cast<T>(reinterpret_cast<mask_of<T>>(x) & 0x7fffffffffffffffLL);
    }
}

// std::min(c, x), std::max(c, x) and the engine's clamp, with their NaN behaviour.
template <class T>
[[gnu::always_inline]] inline T min_of(double c, T x) {
    const T cv = splat<T>(c);
    return x < cv ? x : cv;
}
template <class T>
[[gnu::always_inline]] inline T max_of(double c, T x) {
    const T cv = splat<T>(c);
    return cv < x ? x : cv;
}
template <class T>
[[gnu::always_inline]] inline T clamp_of(T v, double lo, double hi) {
    const T lov = splat<T>(lo), hiv = splat<T>(hi);
    return v < lov ? lov : (v > hiv ? hiv : v);
}

#if defined(__x86_64__)
// The sign bits of a two-lane mask as an integer: one SSE2 instruction (the x86-64 baseline).
typedef double SignBits2 __attribute__((vector_size(16)));
template <class M>
[[gnu::always_inline]] inline int sign_bits2(M m) {
    return __builtin_ia32_movmskpd(reinterpret_cast<SignBits2>(m));
}
#endif

// The lanes of a mask folded into one (OR for any, AND for all): a few vector steps instead of
// moving every lane out on its own. A mask here is as comparisons give it: every lane all ones or
// all zeros (only the sign bit or one byte of a lane may be read).
template <bool Or, class M>
[[gnu::always_inline]] inline std::int64_t fold_lanes(M m) {
    if constexpr (sizeof(M) == 64) {
        // Eight lanes narrowed to one byte each (a single instruction on AVX-512) and read as
        // one 64-bit word: fewer steps than folding by halves.
        typedef std::int8_t Bytes __attribute__((vector_size(8)));
        const Bytes b = __builtin_convertvector(m, Bytes);
        std::uint64_t word;
        std::memcpy(&word, &b, sizeof word);
        return Or ? word != 0 : word == ~std::uint64_t{0};
    } else if constexpr (sizeof(M) == 32) {
        const auto lo = __builtin_shufflevector(m, m, 0, 1);
        const auto hi = __builtin_shufflevector(m, m, 2, 3);
        return fold_lanes<Or>(Or ? (lo | hi) : (lo & hi));
    } else {
#if defined(__x86_64__)
        const int bits = sign_bits2(m);
        return Or ? bits != 0 : bits == 0x3;
#else
        return Or ? (m[0] | m[1]) : (m[0] & m[1]);
#endif
    }
}

template <class M>
[[gnu::always_inline]] inline bool any(M m) {
    if constexpr (std::is_same_v<M, bool>) {
        return m;
    } else {
        return fold_lanes<true>(m) != 0;
    }
}

template <class M>
[[gnu::always_inline]] inline bool all(M m) {
    if constexpr (std::is_same_v<M, bool>) {
        return m;
    } else {
        return fold_lanes<false>(m) != 0;
    }
}

// floor(x) in every lane as fast_floor gives it (fast_floor itself for one value). Adding and
// taking away 1.5 × 2^52 rounds to the nearest integer (a zero comes out as +0, as fast_floor's
// integer conversion gives it) for |x| < 2^51; lanes beyond that, and NaN, take the one-value
// form.
template <class V>
[[gnu::always_inline]] inline V floor_of(V x) {
    using fast_math_detail::kRoundMagic;
    if constexpr (is_scalar<V>) {
        return fast_floor(x);
    } else {
        const V r = (x + kRoundMagic) - kRoundMagic;
        V f = r > x ? r - 1.0 : r;
        const auto far = !(abs_of(x) < 2251799813685248.0);
        if (__builtin_expect(any(far), 0)) {
            for (int l = 0; l < static_cast<int>(sizeof(V) / 8); ++l) {
                if (far[l]) f[l] = fast_floor(x[l]);
            }
        }
        return f;
    }
}

// e^y in every lane as fast_exp_bounded gives it (|y| <= 60 in every lane). The rounded
// quotient k sits in the low bits of k + 1.5 · 2^52, which gives its table index and power of two
// without a conversion.
template <class V>
[[gnu::always_inline]] inline V exp_bounded_of(V y) {
    using fast_math_detail::bits;
    using fast_math_detail::kRoundMagic;
    V fk, em1;
    fast_math_detail::exp_parts(y, fk, em1);
    const auto k = bits(V(fk + kRoundMagic)) - bits(splat<V>(kRoundMagic));
    V t;
    for (int l = 0; l < static_cast<int>(sizeof(V) / 8); ++l) {
        t[l] = fast_math_detail::kExp2Table[k[l] & 63];
    }
    const V scale = fast_math_detail::from_bits(((k >> 6) + 1023) << 52);
    return (t + t * em1) * scale;
}

// e^y in every lane as fast_exp gives it: the table form where every lane lies within ±60, else
// lane by lane.
template <class V>
[[gnu::always_inline]] inline V exp_of(V y) {
    if (__builtin_expect(all(abs_of(y) <= 60.0), 1)) return exp_bounded_of(y);
    V e;
    for (int l = 0; l < static_cast<int>(sizeof(V) / 8); ++l) e[l] = fast_exp(y[l]);
    return e;
}

// ln(x) in every lane as fast_log gives it: the vector form where every lane is a positive normal
// number, else lane by lane. The exponent k comes back as a double through the low bits of
// k + 1.5 · 2^52, as in the exponential.
template <class V>
[[gnu::always_inline]] inline V log_of(V x) {
    using fast_math_detail::bits;
    using fast_math_detail::from_bits;
    using fast_math_detail::kRoundMagic;
    if (__builtin_expect(!(all(x >= 0x1p-1022) && all(x <= 0x1.fffffffffffffp+1023)), 0)) {
        V r;
        for (int l = 0; l < static_cast<int>(sizeof(V) / 8); ++l) r[l] = fast_log(x[l]);
        return r;
    }
    typedef std::uint64_t U __attribute__((vector_size(sizeof(V))));
    const U b = reinterpret_cast<U>(x);
    U k = (b >> 52) - 1023;
    V m = reinterpret_cast<V>((b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const auto big = m > fast_math_detail::kSqrt2;
    m = big ? V(m * 0.5) : m;
    k = big ? U(k + 1) : k;
    const V fk =
        from_bits(bits(splat<V>(kRoundMagic)) + reinterpret_cast<mask_of<V>>(k)) - kRoundMagic;
    return fast_math_detail::log_parts(m, fk);
}

// log10(x) in every lane as fast_log10 gives it.
template <class V>
[[gnu::always_inline]] inline V log10_of(V x) {
    return log_of(x) * 0.43429448190325182765;
}

// tanh(x) in every lane as fast_tanh gives it: the rational form where every lane lies within
// its range; otherwise both forms for every lane and each lane takes its own (a resonant filter
// or a loud clip meets large arguments often enough for this to matter).
template <class V>
[[gnu::always_inline]] inline V tanh_of(V x) {
    const auto ax = abs_of(x);
    if (__builtin_expect(all(ax <= fast_math_detail::kTanhRationalLimit), 1)) {
        return fast_math_detail::tanh_rational(x);
    }
    if constexpr (is_scalar<V>) {
        return fast_tanh(x);
    } else {
        const auto bounded = ax <= 20.0;
        const V xb = bounded ? x : V{};  // keeps a NaN or huge lane out of the exponential
        const V far = 1.0 - 2.0 / (exp_bounded_of(V(2.0 * xb)) + 1.0);
        const V one = splat<V>(1.0);
        V t = x > 20.0 ? one : (x < -20.0 ? -one : x);  // NaN stays NaN
        t = bounded ? far : t;
        return ax <= fast_math_detail::kTanhRationalLimit ? fast_math_detail::tanh_rational(x) : t;
    }
}

// sin(x) in every lane as fast_sin gives it: the reduced form within ±1e5, the library beyond.
template <class V>
[[gnu::always_inline]] inline V sin_of(V x) {
    using M = mask_of<V>;
    V s = fast_math_detail::reduced_sin(x);
    const M far = !(abs_of(x) <= fast_math_detail::kReduceLimit);
    if (__builtin_expect(any(far), 0)) {
        for (int l = 0; l < static_cast<int>(sizeof(V) / 8); ++l) {
            if (far[l]) s[l] = std::sin(x[l]);
        }
    }
    return s;
}

}  // namespace lane_math
}  // namespace zarvo
