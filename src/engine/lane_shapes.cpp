// Every vector helper is inlined into these entry points, so no wide vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/lane_shapes.h"

namespace zarvo::lane_shapes {

namespace {

// Carries no target attribute of its own: always inlined, it is compiled for the instruction set
// of whichever entry point calls it.
template <int W>
[[gnu::always_inline]] inline void shapes_in_lanes(const OperatorPlans& s, const double* phase,
                                                   const double* frequency, double sr,
                                                   double* out) {
    using V = typename lane_math::Lanes<W>::V;
    // Both inputs are loaded before the store, so out may be the phase or frequency array itself;
    // memcpy needs no vector alignment.
    lane_math::store(
        out, planned_shape(s, lane_math::load<V>(phase), lane_math::load<V>(frequency), sr));
}

}  // namespace

// Two doubles fill one SSE2 register, part of the x86-64 baseline, so no target attribute is
// needed.
void planned_shapes_2(const OperatorPlans& s, const double* phase, const double* frequency,
                      double sr, double* out) {
    shapes_in_lanes<2>(s, phase, frequency, sr, out);
}

ZARVO_TARGET_AVX2 void planned_shapes_4(const OperatorPlans& s, const double* phase,
                                        const double* frequency, double sr, double* out) {
    shapes_in_lanes<4>(s, phase, frequency, sr, out);
}

// On x86-64 the processor must have AVX-512 F, DQ and VL, as nothing here checks before running
// them.
ZARVO_TARGET_AVX512 void planned_shapes_8(const OperatorPlans& s, const double* phase,
                                          const double* frequency, double sr, double* out) {
    shapes_in_lanes<8>(s, phase, frequency, sr, out);
}

}  // namespace zarvo::lane_shapes
