// Band-limited basic wave shapes (sine, sawtooth, square, triangle) for one phase at a time.
// The per-sample functions are inline: every operator of every voice calls them each sample.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace zarvo {

inline constexpr double TWO_PI = 2.0 * 3.14159265358979323846;  // one cycle in radians

// Poly-BLEP edge correction: t is the normalized phase in [0, 1), dt the phase step in cycles.
inline double poly_blep_jit(double t, double dt) {
    if (t < dt) {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt) {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

// Normalized phase: (phase / 2π) reduced with a floor modulo into [0, 1), also for negative phases.
inline double normalized_phase(double phase) {
    const double cycles = phase / TWO_PI;
    const double p = cycles - std::floor(cycles);
    // A phase a hair below a whole cycle rounds up to 1.0; that point is the cycle start.
    return p < 1.0 ? p : 0.0;
}

// One sample of shape code wave_shape_int (0 sine, 1 sawtooth, 2 square, 3 triangle, other: sine)
// at `phase` radians; only |frequency| is used, for the anti-aliasing decisions.
inline double generate_wave_jit(double phase, int wave_shape_int, double frequency,
                                double sample_rate) {
    const double a = std::fabs(frequency);
    // Close to Nyquist every shape becomes a sine that fades out toward half the sample rate.
    if (a > 0.45 * sample_rate) {
        return std::sin(phase) * std::max(0.0, (0.5 * sample_rate - a) / (0.05 * sample_rate));
    }
    double dt = a / sample_rate;
    if (dt == 0.0) dt = 1e-09;

    switch (wave_shape_int) {
        case 1: {  // sawtooth: rises over the cycle, falls at its start
            const double p = normalized_phase(phase);
            return (2.0 * p - 1.0) - poly_blep_jit(p, dt);
        }
        case 2: {  // square: high in the first half of the cycle
            const double p = normalized_phase(phase);
            double v = p < 0.5 ? 1.0 : -1.0;
            const double half_on = p + 0.5;  // (p + 0.5) mod 1; the subtraction is exact here
            v = v + poly_blep_jit(p, dt) -
                poly_blep_jit(half_on < 1.0 ? half_on : half_on - 1.0, dt);
            return v;
        }
        case 3: {  // triangle: −1 at the cycle start, +1 at its middle; turns into a sine up high
            const double p = normalized_phase(phase);
            const double naive = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
            if (a > 1000.0) {
                const double blend = std::min(1.0, (a - 1000.0) / 7000.0);
                return naive * (1.0 - blend) + std::sin(phase) * blend;
            }
            return naive;
        }
        default:
            return std::sin(phase);
    }
}

namespace detail {

// A × (1 − t) + B × t for the shape cross-fades, evaluating a shape only when its weight is not
// exactly zero (a zero weight adds nothing, so skipping it leaves the result the same).
template <class ShapeA, class ShapeB>
inline double cross_fade(ShapeA&& a, ShapeB&& b, double t) {
    if (t == 0.0) return a();
    if (t == 1.0) return b();
    return a() * (1.0 - t) + b() * t;
}

}  // namespace detail

inline constexpr int LOOKUP_TABLE_SIZE = 65536;

// One cycle per basic shape, in the order "sine", "sawtooth", "triangle", "square". Filled once by
// init_lookup_tables(); nothing in the engine reads them.
struct LookupTables {
    std::vector<float> sine, sawtooth, triangle, square;
};
// The filled tables; fills them first (see init_lookup_tables) when nobody has yet.
const LookupTables& LOOKUP_TABLES();

// Fills the tables on the first call and prints
// "Lookup tables initialized with 65536 samples per wave" once per process. Thread-safe.
void init_lookup_tables();

}  // namespace zarvo
