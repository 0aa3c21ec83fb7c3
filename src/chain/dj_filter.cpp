// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "chain/dj_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/fast_math.h"
#include "engine/lane_math.h"

namespace zarvo {

namespace {

// max(lower, min(upper, x)) in this argument order: a NaN x ends at the upper bound.
double clamp_upper_first(double x, double lower, double upper) {
    return std::max(lower, std::min(upper, x));
}

constexpr double kMinLowPassHz = 20.0;
constexpr double kMinHighPassHz = 10.0;
constexpr double kMaxCutoffHz = 22000.0;
constexpr double kMinQ = 0.5;
constexpr double kMaxQ = 25.0;
constexpr int kMaxStages = 4;

// Frequency coefficient of a state-variable section; capped at 1 to keep it stable, so every
// cutoff above a sixth of the sample rate filters alike.
double svf_coefficient(double cutoff_hz, int sample_rate) {
    const double f = 2.0 * std::sin(std::numbers::pi * cutoff_hz / sample_rate);
    return f > 1.0 ? 1.0 : f;
}

using float2 = float __attribute__((vector_size(8)));

// All ones in the lanes where both values are finite: v · 0 is 0 for a finite v, NaN otherwise.
inline mask2 both_finite(double2 a, double2 b) {
    const double2 zero{};
    return (a * zero == zero) & (b * zero == zero);
}

inline double2 keep_where(double2 v, mask2 keep) {
    return reinterpret_cast<double2>(reinterpret_cast<mask2>(v) & keep);
}

// The filter memory is stored as float: each new value passes through float on its way back.
inline double2 through_float(double2 v) {
    return __builtin_convertvector(__builtin_convertvector(v, float2), double2);
}

// One state-variable section for both channels at once (lane 0 left, lane 1 right), with band
// memory `band` and low memory `low`. Advances them by one sample and returns the low output
// (after a restart, if there was one); `high` receives the high output as computed from the
// input. A lane whose memories turn non-finite restarts at rest.
[[gnu::always_inline]] inline double2 run_section(double2& band, double2& low, double2 x, double f,
                                                  double d, double2& high) {
    const double2 b = band;
    double2 l = low + f * b;
    high = x - l - d * b;
    double2 next_band = fast_tanh(f * high + b);
    const mask2 keep = both_finite(next_band, l);
    next_band = keep_where(next_band, keep);
    l = keep_where(l, keep);
    band = through_float(next_band);
    low = through_float(l);
    return l;
}

}  // namespace

DJFilter::DJFilter(int sample_rate_) : sample_rate(sample_rate_) {}

void DJFilter::set_param(double value) {
    if (value < 0.0) {
        cutoff_lpf = 20.0 * std::pow(1000.0, 1.0 + value);
        cutoff_hpf = 10.0;
    } else {
        cutoff_hpf = 20.0 * std::pow(1000.0, value);
        cutoff_lpf = 22000.0;
    }
    cutoff_lpf = clamp_upper_first(cutoff_lpf, kMinLowPassHz, kMaxCutoffHz);
    cutoff_hpf = clamp_upper_first(cutoff_hpf, kMinHighPassHz, kMaxCutoffHz);
}

void DJFilter::set_q(double q_value) {
    q = clamp_upper_first(q_value, kMinQ, kMaxQ);
}

void DJFilter::set_order(double order_value) {
    // Truncate and clamp while still a double: a NaN or huge value must not reach the int cast.
    order = static_cast<int>(clamp_upper_first(std::trunc(order_value), 1.0, kMaxStages));
}

void DJFilter::process(float* samples, int num_frames, double mod_filter, double mod_res) {
    const double sweep = std::pow(2.0, 5.0 * mod_filter);
    const double lp = clamp_upper_first(cutoff_lpf * sweep, kMinLowPassHz, kMaxCutoffHz);
    const double hp = clamp_upper_first(cutoff_hpf * sweep, kMinHighPassHz, kMaxCutoffHz);
    const double q_eff = clamp_upper_first(q + 10.0 * mod_res, kMinQ, kMaxQ);
    apply_dj_filter_jit(samples, num_frames, &state[0][0], lp, hp, q_eff, sample_rate, order);
}

namespace {

// The block for a fixed number of stages, so the memories of every stage stay in registers. The
// two channels are independent and run side by side in the two lanes of a register. The stages
// are skewed: in step t, stage s filters frame t − s, taking what stage s − 1 produced in step
// t − 1. The stages of one step do not wait for each other, so their long tanh chains overlap,
// while each stage still sees exactly the frames and values it would see frame by frame.
template <int Stages>
void filter_block(float* samples, int num_frames, float* state, double f_lp, double f_hp,
                  double d) {
    float* left = state;
    float* right = state + 16;
    double2 mem[Stages][4];     // per stage: low-pass band and low, high-pass band and low
    double2 pipe[Stages] = {};  // per stage: its output of the latest step
    for (int s = 0; s < Stages; ++s) {
        for (int j = 0; j < 4; ++j) mem[s][j] = double2{left[4 * s + j], right[4 * s + j]};
    }

    // Later stages first, so each takes its predecessor's output of the previous step.
    auto step = [&]<bool CheckRange>(int t) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int s = Stages - 1; s >= 0; --s) {
            const int i = t - s;  // the frame stage s filters in this step
            if (CheckRange && (i < 0 || i >= num_frames)) continue;
            const double2 x = s == 0 ? double2{samples[2 * i], samples[2 * i + 1]} : pipe[s - 1];
            // Low-pass section, then the high-pass section fed with its (double) output.
            double2 high;
            const double2 low = run_section(mem[s][0], mem[s][1], x, f_lp, d, high);
            run_section(mem[s][2], mem[s][3], low, f_hp, d, pipe[s]);
            if (s == Stages - 1) {
                samples[2 * i] = static_cast<float>(pipe[s][0]);
                samples[2 * i + 1] = static_cast<float>(pipe[s][1]);
            }
        }
    };
    const int steps = num_frames + Stages - 1;
    int t = 0;
    for (; t < std::min(Stages - 1, steps); ++t) step.template operator()<true>(t);
    for (; t < num_frames; ++t) step.template operator()<false>(t);  // every stage has a frame
    for (; t < steps; ++t) step.template operator()<true>(t);

    for (int s = 0; s < Stages; ++s) {
        for (int j = 0; j < 4; ++j) {
            left[4 * s + j] = static_cast<float>(mem[s][j][0]);
            right[4 * s + j] = static_cast<float>(mem[s][j][1]);
        }
    }
}

// The same block with every stage in one register: stage s's channels in lanes 2s and 2s + 1
// (W = 4 for two stages, 8 for three or four; lanes past the last stage idle). One step runs
// every stage's sections side by side with the arithmetic of run_section per lane; in the first
// and last steps, where some stages have no frame, those stages keep their memories.
template <int Stages, int W>
[[gnu::always_inline]] inline void filter_block_lanes(float* samples, int num_frames, float* state,
                                                      double f_lp, double f_hp, double d) {
    using V = typename lane_math::Lanes<W>::V;
    using M = typename lane_math::Lanes<W>::M;
    typedef float F __attribute__((vector_size(4 * W)));
    auto section = [d](V & band, V & low, V x, double f, V& high) __attribute__((always_inline)) {
        const V b = band;
        V l = low + f * b;
        high = x - l - d * b;
        V next_band = lane_math::tanh_of(V(f * high + b));
        const M keep = (next_band * 0.0 == 0.0) & (l * 0.0 == 0.0);
        next_band = keep ? next_band : V{};
        l = keep ? l : V{};
        band = __builtin_convertvector(__builtin_convertvector(next_band, F), V);
        low = __builtin_convertvector(__builtin_convertvector(l, F), V);
        return l;
    };
    float* left = state;
    float* right = state + 16;
    V mem[4] = {};  // low-pass band and low, high-pass band and low
    V stage = {};   // the stage of each lane
    for (int s = 0; s < W / 2; ++s) {
        stage[2 * s] = stage[2 * s + 1] = s;
        if (s >= Stages) continue;
        for (int j = 0; j < 4; ++j) {
            mem[j][2 * s] = left[4 * s + j];
            mem[j][2 * s + 1] = right[4 * s + j];
        }
    }
    V pipe = {};  // every stage's output of the latest step
    auto step = [&]<bool Ramp>(int t) __attribute__((always_inline)) {
        V in = {};
        if (!Ramp || t < num_frames) {
            in[0] = samples[2 * t];
            in[1] = samples[2 * t + 1];
        }
        // Stage 0 takes the new frame, every later stage its predecessor's previous output.
        V x;
        if constexpr (W == 4) {
            x = __builtin_shufflevector(in, pipe, 0, 1, 4, 5);
        } else {
            x = __builtin_shufflevector(in, pipe, 0, 1, 8, 9, 10, 11, 12, 13);
        }
        const V old[4] = {mem[0], mem[1], mem[2], mem[3]};
        const V old_pipe = pipe;
        V high;
        const V low = section(mem[0], mem[1], x, f_lp, high);
        section(mem[2], mem[3], low, f_hp, pipe);
        if constexpr (Ramp) {
            const V frame = static_cast<double>(t) - stage;
            const M active = (frame >= 0.0) & (frame < static_cast<double>(num_frames)) &
                             (stage < static_cast<double>(Stages));
            for (int j = 0; j < 4; ++j) mem[j] = active ? mem[j] : old[j];
            pipe = active ? pipe : old_pipe;
        }
        const int i = t - (Stages - 1);
        if (!Ramp || (i >= 0 && i < num_frames)) {
            samples[2 * i] = static_cast<float>(pipe[2 * (Stages - 1)]);
            samples[2 * i + 1] = static_cast<float>(pipe[2 * (Stages - 1) + 1]);
        }
    };
    const int steps = num_frames + Stages - 1;
    int t = 0;
    for (; t < std::min(Stages - 1, steps); ++t) step.template operator()<true>(t);
    for (; t < num_frames; ++t) step.template operator()<false>(t);
    for (; t < steps; ++t) step.template operator()<true>(t);
    for (int s = 0; s < Stages; ++s) {
        for (int j = 0; j < 4; ++j) {
            left[4 * s + j] = static_cast<float>(mem[j][2 * s]);
            right[4 * s + j] = static_cast<float>(mem[j][2 * s + 1]);
        }
    }
}

ZARVO_TARGET_AVX2 void two_stages_avx2(float* samples, int num_frames, float* state, double f_lp,
                                       double f_hp, double d) {
    filter_block_lanes<2, 4>(samples, num_frames, state, f_lp, f_hp, d);
}
ZARVO_TARGET_AVX512 void three_stages_avx512(float* samples, int num_frames, float* state,
                                             double f_lp, double f_hp, double d) {
    filter_block_lanes<3, 8>(samples, num_frames, state, f_lp, f_hp, d);
}
ZARVO_TARGET_AVX512 void four_stages_avx512(float* samples, int num_frames, float* state,
                                            double f_lp, double f_hp, double d) {
    filter_block_lanes<4, 8>(samples, num_frames, state, f_lp, f_hp, d);
}

}  // namespace

void apply_dj_filter_jit(float* samples, int num_frames, float* state, double cutoff_lp,
                         double cutoff_hp, double q, int sample_rate, int order, SimdPath path) {
    const double f_lp = svf_coefficient(cutoff_lp, sample_rate);
    const double f_hp = svf_coefficient(cutoff_hp, sample_rate);
    const double d = 1.0 / q;
    switch (std::clamp(order, 0, kMaxStages)) {  // never index past the 16 slots
        case 1:
            filter_block<1>(samples, num_frames, state, f_lp, f_hp, d);
            break;
        case 2:
            if (path >= SimdPath::avx2) {
                two_stages_avx2(samples, num_frames, state, f_lp, f_hp, d);
            } else {
                filter_block<2>(samples, num_frames, state, f_lp, f_hp, d);
            }
            break;
        case 3:
            if (path >= SimdPath::avx512) {
                three_stages_avx512(samples, num_frames, state, f_lp, f_hp, d);
            } else {
                filter_block<3>(samples, num_frames, state, f_lp, f_hp, d);
            }
            break;
        case 4:
            if (path >= SimdPath::avx512) {
                four_stages_avx512(samples, num_frames, state, f_lp, f_hp, d);
            } else {
                filter_block<4>(samples, num_frames, state, f_lp, f_hp, d);
            }
            break;
        default:  // no stages: the block passes unchanged
            break;
    }
}

}  // namespace zarvo
