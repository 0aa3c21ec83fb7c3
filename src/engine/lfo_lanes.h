// The LFO stage of several voices at once, one voice per vector lane, where no LFO moves another:
// the same operation sequence per lane as LfoStage gives each voice alone. It runs in two
// passes around LFO 3's new values, so those still come from the random source voice after
// voice: the phases first (noting where LFO 3 completes a cycle), then LFO 3's glide and output
// once the voices have taken their new values in order.
#pragma once

#include "engine/simd_path.h"

namespace zarvo::lfo_lanes {

inline constexpr int kMaxLanes = 8;

// The three phases of up to kMaxLanes voices through num_samples samples. Per sample i, row1 and
// row2 get LFO 1's and 2's phase before its advance; wraps gets each sample at whose end LFO 3
// passed 2π (n_wraps of them). Lanes from count on are ignored.
struct PhaseJob {
    int num_samples = 0;
    int count = 0;
    double phase[3][kMaxLanes] = {};  // radians; carried
    double rate[3][kMaxLanes] = {};   // Hz
    double dt[kMaxLanes] = {};        // seconds per sample
    double* row1[kMaxLanes] = {};
    double* row2[kMaxLanes] = {};
    bool write_rows = true;      // false: row1 and row2 go unwritten (no lane needs them)
    int* wraps[kMaxLanes] = {};  // room for num_samples each
    int n_wraps[kMaxLanes] = {};
};

// LFO 3's glide toward its held value and its output (value × depth × feedback factor) into m3,
// taking the next of `values` after each sample listed in wraps.
struct HoldJob {
    int num_samples = 0;
    int count = 0;
    double held[kMaxLanes] = {}, smooth[kMaxLanes] = {}, prev3[kMaxLanes] = {};  // carried
    double alpha[kMaxLanes] = {}, feedback[kMaxLanes] = {};
    double glides[kMaxLanes] = {};  // 1 where the tension glides, else 0
    double depth_first[kMaxLanes] = {}, depth_after[kMaxLanes] = {};
    const int* wraps[kMaxLanes] = {};
    const double* values[kMaxLanes] = {};
    int n_wraps[kMaxLanes] = {};
    double* m3[kMaxLanes] = {};
    bool write_m3 = true;  // false: m3 goes unwritten (no lane needs it)
};

// Both on the lanes of `path` (which must not be off).
void advance_phases(PhaseJob& job, SimdPath path);
void hold_and_glide(HoldJob& job, SimdPath path);

}  // namespace zarvo::lfo_lanes
