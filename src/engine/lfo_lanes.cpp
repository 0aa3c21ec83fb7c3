#include "engine/lfo_lanes.h"

// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/basic_wave.h"
#include "engine/lane_math.h"

namespace zarvo::lfo_lanes {

namespace {

using lane_math::any;
using lane_math::load;
using lane_math::store;

template <int W>
[[gnu::always_inline]] inline void phases_block(PhaseJob& job) {
    using V = typename lane_math::Lanes<W>::V;
    V phase[3], rate[3];
    for (int k = 0; k < 3; ++k) {
        phase[k] = load<V>(job.phase[k]);
        rate[k] = load<V>(job.rate[k]);
    }
    const V dt = load<V>(job.dt);
    for (int i = 0; i < job.num_samples; ++i) {
        for (int lane = 0; lane < job.count; ++lane) {
            job.row1[lane][i] = phase[0][lane];
            job.row2[lane][i] = phase[1][lane];
        }
        // The same steps as advance_phase, lane by lane.
        for (int k = 0; k < 3; ++k) {
            const V p = phase[k] + TWO_PI * rate[k] * dt;
            const auto wrapped = p > TWO_PI;
            phase[k] = wrapped ? p - TWO_PI : p;
            if (k == 2 && any(wrapped)) {
                for (int lane = 0; lane < job.count; ++lane) {
                    if (wrapped[lane]) job.wraps[lane][job.n_wraps[lane]++] = i;
                }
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
        next[lane] =
            lane < job.count && job.n_wraps[lane] > 0 ? job.wraps[lane][0] : job.num_samples;
    }
    for (int i = 0; i < job.num_samples; ++i) {
        smooth = glides ? smooth + (held - smooth) * alpha : held;
        const V x3 = smooth;
        const V depth = i == 0 ? load<V>(job.depth_first) : depth_after;
        const V m3 = x3 * depth * (1.0 + prev3 * feedback * 0.2);
        prev3 = x3;
        for (int lane = 0; lane < job.count; ++lane) job.m3[lane][i] = m3[lane];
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
