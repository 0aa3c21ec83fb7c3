/*
 * Steps the LFOs of several voices through one block, one voice per vector lane. Each of the two
 * passes is a single template over the lane count W, built for 2, 4 and 8 doubles and picked by a
 * switch on the SIMD path. The phase pass lists the samples where LFO 3 wraps; the hold pass takes
 * such lists, plus one new value per entry, so the caller has to draw the values between the two
 * calls. Both load the carried state from the job into vectors and store it back at the end, which
 * lets the next block continue from there.
 */
#include "engine/lfo_lanes.h"

// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>

#include "engine/basic_wave.h"
#include "engine/lane_math.h"

namespace zarvo::lfo_lanes {

namespace {

using lane_math::any;
using lane_math::load;
using lane_math::store;

constexpr int kRun = 64;  // samples per run of side-by-side values

// One lane of a run of side-by-side values into its row.
template <int W>
[[gnu::always_inline]] inline void to_row(const double* run, int lane, int len, double* row) {
    // Sample j of a lane sits at j * W + lane: with W = 4, lane 1 reads entries 1, 5, 9 and so on.
    for (int j = 0; j < len; ++j) row[j] = run[j * W + lane];
}

template <int W>
[[gnu::always_inline]] inline void phases_block(PhaseJob& job) {
    using V = typename lane_math::Lanes<W>::V;
    V phase[3], rate[3];
    for (int k = 0; k < 3; ++k) {
        phase[k] = load<V>(job.phase[k]);
        rate[k] = load<V>(job.rate[k]);
    }
    const V dt = load<V>(job.dt);
    // Phases wait side by side in a short run, then go to their rows lane by lane: one vector
    // store per sample instead of one store per lane.
    alignas(64) double run[2][kRun * W];
    for (int start = 0; start < job.num_samples; start += kRun) {
        const int len = std::min(kRun, job.num_samples - start);
        for (int j = 0; j < len; ++j) {
            store(run[0] + j * W, phase[0]);
            store(run[1] + j * W, phase[1]);
            // The same steps as advance_phase, lane by lane.
            for (int k = 0; k < 3; ++k) {
                const V p = phase[k] + TWO_PI * rate[k] * dt;
                const auto wrapped = p > TWO_PI;
                // One subtraction is enough only while a step stays within one cycle, that is rate
                // × dt at most 1. A phase of exactly 2π is kept and wraps on the next forward
                // step.
                phase[k] = wrapped ? p - TWO_PI : p;
                if (k == 2 && any(wrapped)) {
                    for (int lane = 0; lane < job.count; ++lane) {
                        // Appends at the incoming n_wraps, so the counts must be zero when a block
                        // starts. Stopping at count keeps idle lanes, which are advanced too, from
                        // writing through their wraps pointers.
                        if (wrapped[lane]) job.wraps[lane][job.n_wraps[lane]++] = start + j;
                    }
                }
            }
        }
        if (job.write_rows) {
            for (int lane = 0; lane < job.count; ++lane) {
                to_row<W>(run[0], lane, len, job.row1[lane] + start);
                to_row<W>(run[1], lane, len, job.row2[lane] + start);
            }
        }
    }
    for (int k = 0; k < 3; ++k) store(job.phase[k], phase[k]);
}

template <int W>
[[gnu::always_inline]] inline void hold_block(HoldJob& job) {
    using V = typename lane_math::Lanes<W>::V;
    V held = load<V>(job.held), smooth = load<V>(job.smooth), prev3 = load<V>(job.prev3);
    const V alpha = load<V>(job.alpha), feedback = load<V>(job.feedback);
    const auto glides = load<V>(job.glides) != 0.0;
    const V depth_after = load<V>(job.depth_after);
    // The sample index of each lane's next new value (past the block where none is left).
    int taken[kMaxLanes] = {};
    V next = {};
    for (int lane = 0; lane < W; ++lane) {
        // num_samples marks "none left", since no sample index reaches it. With wraps at 10 and 50
        // in a block of 128, next goes 10, 50, 128.
        next[lane] =
            lane < job.count && job.n_wraps[lane] > 0 ? job.wraps[lane][0] : job.num_samples;
    }
    alignas(64) double run[kRun * W];
    for (int start = 0; start < job.num_samples; start += kRun) {
        const int len = std::min(kRun, job.num_samples - start);
        for (int j = 0; j < len; ++j) {
            const int i = start + j;
            // A gliding lane covers the fraction alpha of the remaining distance: from 0 toward 1
            // with alpha 0.25 it gives 0.25, then 0.4375. Other lanes jump straight to the held
            // value.
            smooth = glides ? smooth + (held - smooth) * alpha : held;
            const V x3 = smooth;
            const V depth = i == 0 ? load<V>(job.depth_first) : depth_after;
            store(run + j * W, x3 * depth * (1.0 + prev3 * feedback * 0.2));
            prev3 = x3;
            // Tested after the output is stored, so a wrap at the end of sample i is first heard
            // at i + 1.
            const auto renew = next == static_cast<double>(i);
            if (any(renew)) {
                for (int lane = 0; lane < job.count; ++lane) {
                    if (!renew[lane]) continue;
                    held[lane] = job.values[lane][taken[lane]++];
                    next[lane] = taken[lane] < job.n_wraps[lane] ? job.wraps[lane][taken[lane]]
                                                                 : job.num_samples;
                }
            }
        }
        if (job.write_m3) {
            for (int lane = 0; lane < job.count; ++lane) {
                to_row<W>(run, lane, len, job.m3[lane] + start);
            }
        }
    }
    store(job.held, held);
    store(job.smooth, smooth);
    store(job.prev3, prev3);
}

void phases_sse2(PhaseJob& job) {
    phases_block<2>(job);
}
ZARVO_TARGET_AVX2 void phases_avx2(PhaseJob& job) {
    phases_block<4>(job);
}
ZARVO_TARGET_AVX512 void phases_avx512(PhaseJob& job) {
    phases_block<8>(job);
}
void hold_sse2(HoldJob& job) {
    hold_block<2>(job);
}
ZARVO_TARGET_AVX2 void hold_avx2(HoldJob& job) {
    hold_block<4>(job);
}
ZARVO_TARGET_AVX512 void hold_avx512(HoldJob& job) {
    hold_block<8>(job);
}

}  // namespace

// The job's count must not exceed the lanes of the chosen path: 8, 4, or 2 in the default case.
void advance_phases(PhaseJob& job, SimdPath path) {
    switch (path) {
        case SimdPath::avx512:
            phases_avx512(job);
            break;
        case SimdPath::avx2:
            phases_avx2(job);
            break;
        default:
            phases_sse2(job);
            break;
    }
}

void hold_and_glide(HoldJob& job, SimdPath path) {
    switch (path) {
        case SimdPath::avx512:
            hold_avx512(job);
            break;
        case SimdPath::avx2:
            hold_avx2(job);
            break;
        default:
            hold_sse2(job);
            break;
    }
}

}  // namespace zarvo::lfo_lanes
