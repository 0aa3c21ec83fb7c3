// Sine, hyperbolic tangent, floor, exponential and logarithm for the per-sample loops of the voice
// and the effects, one value at a time. They agree with the C library to a few units in the last
// place (far inside 1e-9) over every argument those loops meet (floor exactly); they are faster
// because they skip the library's worst-case argument handling, are inlined into the loop and
// keep their dependency chains short. The arithmetic they share with the lane forms in
// lane_math.h (fast_math_detail: the reduced sine, the exponential's and logarithm's parts, the
// rational tanh) is written once, as templates over one value or a vector of values, so a lane
// gets exactly the bits of the one-value form.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace zarvo {

namespace fast_math_detail {

// π split in two parts: the first has 33 significant bits, so k × kPiHi is exact for |k| < 2^20
// and the reduction x − k·π loses nothing over the range we reduce ourselves.
inline constexpr double kInvPi = 3.18309886183790671538e-01;
inline constexpr double kPiHi = 2.0 * 1.57079632673412561417e+00;
inline constexpr double kPiLo = 2.0 * 6.07710050650619224932e-11;
// Adding 1.5 × 2^52 rounds a double to the nearest integer k (round-to-nearest mode) and leaves
// k in the low bits of the sum; subtracting it again gives k as a double.
inline constexpr double kRoundMagic = 6755399441055744.0;
// Beyond this the library's sine takes over (backward-running FM phases can grow without bound).
inline constexpr double kReduceLimit = 1.0e5;

inline std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}
inline double from_bits(std::uint64_t b) {
    return std::bit_cast<double>(b);
}
// The same for vectors of any width.
template <class V>
requires requires(V x) {
    x[0];
}
[[gnu::always_inline]] inline auto bits(V x) -> decltype(x < x) {
    return reinterpret_cast<decltype(x < x)>(x);
}
template <class M>
requires requires(M b) {
    b[0];
}
[[gnu::always_inline]] inline auto from_bits(M b) {
    typedef double V __attribute__((vector_size(sizeof(M))));
    return reinterpret_cast<V>(b);
}

// sin(r) = r + r³ · Q(r²) for |r| <= π/2: Q is a Chebyshev fit of (sin(r)/r − 1)/r² whose error,
// below 4e-19, is far under the rounding of the double arithmetic. Q is evaluated in Estrin's
// pairs rather than Horner's chain: the same accuracy with half the dependent steps.
template <class T>
[[gnu::always_inline]] inline T kernel_sin(T r) {
    constexpr double Q0 = -1.6666666666666666e-01, Q1 = 8.333333333333316e-03,
                     Q2 = -1.9841269841254966e-04, Q3 = 2.7557319219160833e-06,
                     Q4 = -2.505210761669045e-08, Q5 = 1.6058977292642743e-10,
                     Q6 = -7.643969663988074e-13, Q7 = 2.7314368769379893e-15;
    const T z = r * r;
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T q = ((Q0 + Q1 * z) + z2 * (Q2 + Q3 * z)) + z4 * ((Q4 + Q5 * z) + z2 * (Q6 + Q7 * z));
    return r + (r * z) * q;
}

// sin(x) for |x| <= kReduceLimit: sin(x) = ±sin(x − k·π), the sign flipped through the bits when
// k is odd, so there is no data-dependent branch (folded waves give chaotic arguments).
template <class T>
[[gnu::always_inline]] inline T reduced_sin(T x) {
    const T t = x * kInvPi + kRoundMagic;
    const T fk = t - kRoundMagic;
    const T r = (x - fk * kPiHi) - fk * kPiLo;
    return from_bits(bits(kernel_sin(r)) ^ (bits(t) << 63));
}

// 2^(j/64) for j = 0 … 63, correctly rounded.
inline constexpr double kExp2Table[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// e^y for |y| <= 60: y = (64m + j)·ln2/64 + r with |r| <= ln2/128, so e^y = 2^m · 2^(j/64) · e^r,
// with e^r − 1 from its Taylor series to r^6 (truncation below 1e-19 relative).
template <class T>
inline void exp_parts(T y, T& fk, T& em1) {
    constexpr double kInvLn2x64 = 0x1.71547652b82fep+6;  // 64 / ln 2
    constexpr double kLn2d64Hi = 0x1.62e42fef00000p-7;   // ln 2 / 64, 33 significant bits
    constexpr double kLn2d64Lo = 0x1.473de6af278edp-40;  // the rest of ln 2 / 64
    fk = (y * kInvLn2x64 + kRoundMagic) - kRoundMagic;
    const T r = (y - fk * kLn2d64Hi) - fk * kLn2d64Lo;
    const T r2 = r * r;
    em1 =
        r + r2 * ((1.0 / 2 + r * (1.0 / 6)) + r2 * (1.0 / 24 + r * (1.0 / 120) + r2 * (1.0 / 720)));
}

}  // namespace fast_math_detail

// sin(x); within a few 1e-16 of std::sin for |x| <= 1e5, std::sin itself beyond (and for NaN/inf).
inline double fast_sin(double x) {
    if (!(std::fabs(x) <= fast_math_detail::kReduceLimit)) return std::sin(x);
    return fast_math_detail::reduced_sin(x);
}

// floor(x) without a library call (the baseline x86-64 target has no rounding instruction).
// Exact for every double: beyond 2^52 every double is already an integer.
inline double fast_floor(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;  // also NaN
    const double t = static_cast<double>(static_cast<long long>(x));
    return t > x ? t - 1.0 : t;
}

// e^y for |y| <= 60.
inline double fast_exp_bounded(double y) {
    double fk, em1;
    fast_math_detail::exp_parts(y, fk, em1);
    const long long k = static_cast<long long>(fk);
    const double t = fast_math_detail::kExp2Table[k & 63];
    const double scale =
        fast_math_detail::from_bits(static_cast<std::uint64_t>((k >> 6) + 1023) << 52);
    return (t + t * em1) * scale;
}

// e^y for any y: the table form within ±60 (about one unit in the last place from the library),
// the library beyond and for NaN.
inline double fast_exp(double y) {
    if (!(std::fabs(y) <= 60.0)) return std::exp(y);
    return fast_exp_bounded(y);
}

namespace fast_math_detail {

// ln(2^k · m) for m in [√½, √2) and k given as a double: ln m = 2·atanh(s) with
// s = (m − 1) / (m + 1), |s| < 0.172, from its series to s^23 (truncation below 2e-20 relative).
template <class T>
[[gnu::always_inline]] inline T log_parts(T m, T fk) {
    constexpr double kLn2Hi =
        0x1.62e42fee00000p-1;  // ln 2 with 32 significant bits: k·kLn2Hi exact
    constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
    const T s = (m - 1.0) / (m + 1.0);
    const T z = s * s;
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T z8 = z4 * z4;
    // Σ z^n / (2n + 3) for n = 0 … 10, in Estrin's pairs.
    const T p = (((1.0 / 3 + z * (1.0 / 5)) + z2 * (1.0 / 7 + z * (1.0 / 9))) +
                 z4 * ((1.0 / 11 + z * (1.0 / 13)) + z2 * (1.0 / 15 + z * (1.0 / 17)))) +
                z8 * ((1.0 / 19 + z * (1.0 / 21)) + z2 * (1.0 / 23));
    const T two_s = 2.0 * s;
    return fk * kLn2Hi + (two_s + (two_s * z * p + fk * kLn2Lo));
}

inline constexpr double kSqrt2 = 1.4142135623730951;

}  // namespace fast_math_detail

// ln(x) from x = 2^k · m with m in [√½, √2) (see log_parts). Within a few units in the last
// place of the library for every positive normal x; zero, negative, subnormal and non-finite
// values go to the library.
inline double fast_log(double x) {
    if (!(x >= 0x1p-1022 && x <= 0x1.fffffffffffffp+1023)) return std::log(x);
    const std::uint64_t b = fast_math_detail::bits(x);
    int k = static_cast<int>(b >> 52) - 1023;
    double m = fast_math_detail::from_bits((b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    if (m > fast_math_detail::kSqrt2) {
        m *= 0.5;
        ++k;
    }
    return fast_math_detail::log_parts(m, static_cast<double>(k));
}

inline double fast_log10(double x) {
    return fast_log(x) * 0.43429448190325182765;  // 1 / ln 10
}

namespace fast_math_detail {

// tanh(x) = x · A(x²) / B(x²) for |x| <= 3, the twelfth convergent of Lambert's continued fraction
// x / (1 + x²/(3 + x²/(5 + …))): its error is below 7e-17 up to |x| = 3, which covers every use
// in the voice (3 × a sine, 3 × a step value, 2.5 × the irregular LFO wave). Both polynomials are
// taken in Estrin's pairs, and one division ends the chain.
template <class T>
[[gnu::always_inline]] inline T tanh_rational(T x) {
    constexpr double A1 = 11.0 / 75, A2 = 3.0 / 575, A3 = 4.0 / 60375, A4 = 2.0 / 6194475,
                     A5 = 1.0 / 1930611375, A6 = 1.0 / 7905853580625;
    constexpr double B1 = 12.0 / 25, B2 = 11.0 / 345, B3 = 8.0 / 12075, B4 = 2.0 / 382375,
                     B5 = 8.0 / 526530375, B6 = 1.0 / 86877511875;
    const T z = x * x;
    const T z2 = z * z;
    const T z4 = z2 * z2;
    const T a = ((1.0 + A1 * z) + z2 * (A2 + A3 * z)) + z4 * ((A4 + A5 * z) + z2 * A6);
    const T b = ((1.0 + B1 * z) + z2 * (B2 + B3 * z)) + z4 * ((B4 + B5 * z) + z2 * B6);
    return (x * a) / b;
}

inline constexpr double kTanhRationalLimit = 3.0;

}  // namespace fast_math_detail

// tanh(x): the rational form up to |x| = 3; beyond, 1 − 2 / (e^(2x) + 1), whose absolute error
// stays near 1e-16, saturating at ±1 beyond |x| = 20 where tanh is ±1 in double precision.
inline double fast_tanh(double x) {
    if (std::fabs(x) <= fast_math_detail::kTanhRationalLimit) {
        return fast_math_detail::tanh_rational(x);
    }
    if (x > 20.0) return 1.0;
    if (x < -20.0) return -1.0;
    if (x != x) return x;
    return 1.0 - 2.0 / (fast_exp_bounded(2.0 * x) + 1.0);
}

}  // namespace zarvo
