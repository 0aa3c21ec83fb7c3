// Sine and hyperbolic tangent for the per-sample voice loop. Both agree with the C library to a few
// units in the last place (far inside 1e-9) over every argument the voice meets; they are faster
// because they skip the library's worst-case argument handling and can be inlined into the loop.
#pragma once

#include <cmath>

namespace zarvo {

namespace fast_math_detail {

// π/2 split in two parts: the first has 33 significant bits, so k × kPio2Hi is exact for
// |k| < 2^20 and the reduction x − k·π/2 loses nothing over the range we reduce ourselves.
inline constexpr double kInvPio2 = 6.36619772367581382433e-01;
inline constexpr double kPio2Hi = 1.57079632673412561417e+00;
inline constexpr double kPio2Lo = 6.07710050650619224932e-11;
// Adding and subtracting 1.5 × 2^52 rounds a double to the nearest integer (round-to-nearest mode).
inline constexpr double kRoundMagic = 6755399441055744.0;
// Beyond this the library's sine takes over (backward-running FM phases can grow without bound).
inline constexpr double kReduceLimit = 1.0e5;

// Minimax kernels for |r| <= π/4 (the classic fdlibm coefficients, error below one ulp).
inline double kernel_sin(double r) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = r * r;
    const double v = z * r;
    const double p = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return r + v * (S1 + z * p);
}

inline double kernel_cos(double r) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = r * r;
    const double p = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + z * p);
}

}  // namespace fast_math_detail

// sin(x); within a few 1e-16 of std::sin for |x| <= 1e5, std::sin itself beyond (and for NaN/inf).
inline double fast_sin(double x) {
    using namespace fast_math_detail;
    if (!(std::fabs(x) <= kReduceLimit)) return std::sin(x);
    const double fk = (x * kInvPio2 + kRoundMagic) - kRoundMagic;
    const double r = (x - fk * kPio2Hi) - fk * kPio2Lo;
    const long long k = static_cast<long long>(fk);
    // Both kernels are cheap and independent; choosing afterwards keeps the loop free of
    // quadrant-dependent branches.
    const double s = kernel_sin(r);
    const double c = kernel_cos(r);
    const double v = (k & 1) ? c : s;
    return (k & 2) ? -v : v;
}

// tanh(x) from one exponential: 1 − 2 / (e^(2x) + 1). The absolute error stays near 1e-16 for
// every x (the cancellation near 0 is absolute, not relative), saturating cleanly to ±1.
inline double fast_tanh(double x) {
    return 1.0 - 2.0 / (std::exp(2.0 * x) + 1.0);
}

}  // namespace zarvo
