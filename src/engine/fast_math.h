// Sine, hyperbolic tangent and floor for the per-sample voice loop. They agree with the C library
// to a few units in the last place (far inside 1e-9) over every argument the voice meets (floor
// exactly); they are faster because they skip the library's worst-case argument handling and
// are inlined into the loop.
#pragma once

#include <bit>
#include <cmath>

namespace zarvo {

namespace fast_math_detail {

// π split in two parts: the first has 33 significant bits, so k × kPiHi is exact for |k| < 2^20
// and the reduction x − k·π loses nothing over the range we reduce ourselves.
inline constexpr double kInvPi = 3.18309886183790671538e-01;
inline constexpr double kPiHi = 2.0 * 1.57079632673412561417e+00;
inline constexpr double kPiLo = 2.0 * 6.07710050650619224932e-11;
// Adding and subtracting 1.5 × 2^52 rounds a double to the nearest integer (round-to-nearest mode).
inline constexpr double kRoundMagic = 6755399441055744.0;
// Beyond this the library's sine takes over (backward-running FM phases can grow without bound).
inline constexpr double kReduceLimit = 1.0e5;

// sin(r) = r + r³ · Q(r²) for |r| <= π/2: Q is a Chebyshev fit of (sin(r)/r − 1)/r² whose error,
// below 4e-19, is far under the rounding of the double arithmetic.
inline double kernel_sin(double r) {
    constexpr double Q0 = -1.6666666666666666e-01, Q1 = 8.333333333333316e-03,
                     Q2 = -1.9841269841254966e-04, Q3 = 2.7557319219160833e-06,
                     Q4 = -2.505210761669045e-08, Q5 = 1.6058977292642743e-10,
                     Q6 = -7.643969663988074e-13, Q7 = 2.7314368769379893e-15;
    const double z = r * r;
    const double q = Q0 + z * (Q1 + z * (Q2 + z * (Q3 + z * (Q4 + z * (Q5 + z * (Q6 + z * Q7))))));
    return r + (r * z) * q;
}

}  // namespace fast_math_detail

// sin(x); within a few 1e-16 of std::sin for |x| <= 1e5, std::sin itself beyond (and for NaN/inf).
// Reduced by whole half-turns, sin(x) = ±sin(x − k·π), with the sign applied as a bit flip so the
// loop has no data-dependent branches (folded waves give chaotic arguments).
inline double fast_sin(double x) {
    using namespace fast_math_detail;
    if (!(std::fabs(x) <= kReduceLimit)) return std::sin(x);
    const double fk = (x * kInvPi + kRoundMagic) - kRoundMagic;
    const double r = (x - fk * kPiHi) - fk * kPiLo;
    const auto odd = static_cast<unsigned long long>(static_cast<long long>(fk)) << 63;
    return std::bit_cast<double>(std::bit_cast<unsigned long long>(kernel_sin(r)) ^ odd);
}

// floor(x) without a library call (the baseline x86-64 target has no rounding instruction).
// Exact for every double: beyond 2^52 every double is already an integer.
inline double fast_floor(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;  // also NaN
    const double t = static_cast<double>(static_cast<long long>(x));
    return t > x ? t - 1.0 : t;
}

// e^y for |y| <= 60: y = k·ln2 + r with |r| <= ln2/2, e^r by its Taylor series to r^13
// (truncation below 1e-17 relative), then scaled by 2^k through the exponent bits.
inline double fast_exp_bounded(double y) {
    using namespace fast_math_detail;
    constexpr double kLog2e = 1.44269504088896338700e+00;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 33 significant bits: k·kLn2Hi exact
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    const double fk = (y * kLog2e + kRoundMagic) - kRoundMagic;
    const double r = (y - fk * kLn2Hi) - fk * kLn2Lo;
    constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720,
                     c7 = 1.0 / 5040, c8 = 1.0 / 40320, c9 = 1.0 / 362880, c10 = 1.0 / 3628800,
                     c11 = 1.0 / 39916800, c12 = 1.0 / 479001600, c13 = 1.0 / 6227020800.0;
    const double p =
        c2 + r * (c3 + r * (c4 + r * (c5 + r * (c6 + r * (c7 + r * (c8 + r * (c9 + r * (c10 +
        r * (c11 + r * (c12 + r * c13))))))))));
    const double er = 1.0 + (r + (r * r) * p);
    const long long k = static_cast<long long>(fk);
    return er * std::bit_cast<double>(static_cast<unsigned long long>(k + 1023) << 52);
}

// tanh(x) = 1 − 2 / (e^(2x) + 1). The absolute error stays near 1e-16 for every x (the
// cancellation near 0 is absolute, not relative); beyond |x| = 20 tanh is ±1 in double precision.
inline double fast_tanh(double x) {
    if (x > 20.0) return 1.0;
    if (x < -20.0) return -1.0;
    if (x != x) return x;
    return 1.0 - 2.0 / (fast_exp_bounded(2.0 * x) + 1.0);
}

}  // namespace zarvo
