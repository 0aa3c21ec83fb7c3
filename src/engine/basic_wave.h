// Band-limited basic wave shapes (sine, sawtooth, square, triangle) for one phase at a time.
#pragma once

#include <array>
#include <vector>

namespace zarvo {

// Poly-BLEP edge correction: t is the normalized phase in [0, 1), dt the phase step in cycles.
double poly_blep_jit(double t, double dt);

// One sample of shape code wave_shape_int (0 sine, 1 sawtooth, 2 square, 3 triangle, other: sine)
// at `phase` radians; only |frequency| is used, for the anti-aliasing decisions.
double generate_wave_jit(double phase, int wave_shape_int, double frequency, double sample_rate);

// Normalized phase: (phase / 2π) reduced with a floor modulo into [0, 1), also for negative phases.
double normalized_phase(double phase);

inline constexpr int LOOKUP_TABLE_SIZE = 65536;

// One cycle per basic shape, in the order "sine", "sawtooth", "triangle", "square". Filled once by
// init_lookup_tables(); nothing in the engine reads them.
struct LookupTables {
    std::vector<float> sine, sawtooth, triangle, square;
};
const LookupTables& LOOKUP_TABLES();

// Fills the tables on the first call and prints
// "Lookup tables initialized with 65536 samples per wave" once per process.
void init_lookup_tables();

}  // namespace zarvo
