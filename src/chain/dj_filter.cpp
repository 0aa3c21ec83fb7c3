// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "chain/dj_filter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

// One state-variable section for a register of lanes (a channel of one section in each), with
// band memory `band` and low memory `low`. Advances them by one sample and returns the low output
// (after a restart, if there was one); `high` receives the high output as computed from the
// input. A lane whose memories turn non-finite restarts at rest. The memories are stored as
// float: each new value passes through float on its way back.
template <class V>
[[gnu::always_inline]] inline V run_section(V& band, V& low, V x, double f, double d, V& high) {
    using M = lane_math::mask_of<V>;
    typedef float F __attribute__((vector_size(sizeof(V) / 2)));
    const V b = band;
    V l = low + f * b;
    high = x - l - d * b;
    const V next_band = lane_math::tanh_of(V(f * high + b));
    band = __builtin_convertvector(__builtin_convertvector(next_band, F), V);
    low = __builtin_convertvector(__builtin_convertvector(l, F), V);
    // v · 0 is 0 for a finite v and NaN otherwise, so one comparison tests both values (two
    // masks joined with & would be taken apart lane by lane by the compiler here). The restart
    // is rare, so it is a branch, which keeps the test off the chain from one band to the next.
    const M keep = next_band * 0.0 + l * 0.0 == 0.0;
    if (__builtin_expect(!lane_math::all(keep), 0)) {
        band = keep ? band : V{};
        low = keep ? low : V{};
        l = keep ? l : V{};
    }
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

void DJFilter::settle_when_inaudible() {
    for (const auto& channel : state) {
        for (const float memory : channel) {
            if (!(std::fabs(memory) < kSettleLevel)) return;  // the usual case: one look and out
        }
    }
    for (auto& channel : state) std::fill(std::begin(channel), std::end(channel), 0.0f);
}

namespace {

// The block for a fixed number of stages, every section in a lane pair of its own (the two
// channels are independent and run side by side), W lanes to a register: the low-pass sections of
// all stages in one row of registers (stage s in lanes 2s and 2s + 1 of the row), the high-pass
// sections in another. The memories stay in registers. The sections are skewed, one step apart: in
// step t the low-pass section of stage s filters frame t − 2s and its high-pass section frame t −
// 2s − 1, each taking what its predecessor produced in step t − 1. No section of a step waits for
// another, so a step lasts one section's tanh chain rather than a stage's two, while each section
// still sees exactly the frames and values it would see frame by frame. In the first and last
// steps, sections without a frame keep their memories and outputs.
template <int Stages, int W>
[[gnu::always_inline]] inline void filter_block_lanes(float* samples, int num_frames, float* state,
                                                      double f_lp, double f_hp, double d) {
    constexpr int kPerRegister = W / 2;  // stages in one register
    constexpr int R = (Stages + kPerRegister - 1) / kPerRegister;
    using V = typename lane_math::Lanes<W>::V;
    // Stage s lives in register s / kPerRegister, lanes 2 (s % kPerRegister) and the next.
    float* left = state;
    float* right = state + 16;
    V lp_mem[R][2] = {}, hp_mem[R][2] = {};  // band and low of every section
    V lp_position[R] = {};                   // each low-pass section's place in the pipeline
    for (int s = 0; s < R * kPerRegister; ++s) {
        const int r = s / kPerRegister, lane = 2 * (s % kPerRegister);
        lp_position[r][lane] = lp_position[r][lane + 1] = s < Stages ? 2.0 * s : 1e9;
        if (s >= Stages) continue;
        for (int j = 0; j < 2; ++j) {
            lp_mem[r][j][lane] = left[4 * s + j];
            lp_mem[r][j][lane + 1] = right[4 * s + j];
            hp_mem[r][j][lane] = left[4 * s + 2 + j];
            hp_mem[r][j][lane + 1] = right[4 * s + 2 + j];
        }
    }
    V lp_out[R] = {}, hp_out[R] = {};  // every section's output of the latest step
    constexpr int kLastRegister = (Stages - 1) / kPerRegister;
    constexpr int kLastLane = 2 * ((Stages - 1) % kPerRegister);
    constexpr int kDelay = 2 * Stages - 1;  // steps from a frame's entry to its exit
    auto step = [&]<bool Ramp>(int t) __attribute__((always_inline)) {
        // The new frame in the top lane pair, where the register before stage 0 would hold it.
        V in = {};
        if (!Ramp || t < num_frames) {
            in[W - 2] = samples[2 * t];
            in[W - 1] = samples[2 * t + 1];
        }
        // Each low-pass section takes its predecessor's high-pass output (stage 0 the new
        // frame): the row of high-pass outputs moved up one lane pair. Each high-pass section
        // takes its own stage's low-pass output.
        V lp_x[R], hp_x[R];
        for (int r = 0; r < R; ++r) {
            const V below = r == 0 ? in : hp_out[r - 1];
            if constexpr (W == 2) {
                lp_x[r] = below;
            } else if constexpr (W == 4) {
                lp_x[r] = __builtin_shufflevector(below, hp_out[r], 2, 3, 4, 5);
            } else {
                lp_x[r] = __builtin_shufflevector(below, hp_out[r], 6, 7, 8, 9, 10, 11, 12, 13);
            }
            hp_x[r] = lp_out[r];
        }
        for (int r = 0; r < R; ++r) {
            const V old_lp[2] = {lp_mem[r][0], lp_mem[r][1]};
            const V old_hp[2] = {hp_mem[r][0], hp_mem[r][1]};
            const V old_lp_out = lp_out[r], old_hp_out = hp_out[r];
            V unused;
            lp_out[r] = run_section(lp_mem[r][0], lp_mem[r][1], lp_x[r], f_lp, d, unused);
            run_section(hp_mem[r][0], hp_mem[r][1], hp_x[r], f_hp, d, hp_out[r]);
            if constexpr (Ramp) {
                // A section whose frame lies outside the block takes back its old values.
                const V lp_frame = static_cast<double>(t) - lp_position[r];
                const V hp_frame = lp_frame - 1.0;
                const double n = num_frames;
                for (int j = 0; j < 2; ++j) {
                    lp_mem[r][j] =
                        lp_frame >= 0.0 ? (lp_frame < n ? lp_mem[r][j] : old_lp[j]) : old_lp[j];
                    hp_mem[r][j] =
                        hp_frame >= 0.0 ? (hp_frame < n ? hp_mem[r][j] : old_hp[j]) : old_hp[j];
                }
                lp_out[r] = lp_frame >= 0.0 ? (lp_frame < n ? lp_out[r] : old_lp_out) : old_lp_out;
                hp_out[r] = hp_frame >= 0.0 ? (hp_frame < n ? hp_out[r] : old_hp_out) : old_hp_out;
            }
        }
        const int i = t - kDelay;
        if (!Ramp || (i >= 0 && i < num_frames)) {
            samples[2 * i] = static_cast<float>(hp_out[kLastRegister][kLastLane]);
            samples[2 * i + 1] = static_cast<float>(hp_out[kLastRegister][kLastLane + 1]);
        }
    };
    const int steps = num_frames + kDelay;
    int t = 0;
    for (; t < std::min(kDelay, steps); ++t) step.template operator()<true>(t);
    for (; t < num_frames; ++t) step.template operator()<false>(t);
    for (; t < steps; ++t) step.template operator()<true>(t);
    for (int s = 0; s < Stages; ++s) {
        const int r = s / kPerRegister, lane = 2 * (s % kPerRegister);
        for (int j = 0; j < 2; ++j) {
            left[4 * s + j] = static_cast<float>(lp_mem[r][j][lane]);
            right[4 * s + j] = static_cast<float>(lp_mem[r][j][lane + 1]);
            left[4 * s + 2 + j] = static_cast<float>(hp_mem[r][j][lane]);
            right[4 * s + 2 + j] = static_cast<float>(hp_mem[r][j][lane + 1]);
        }
    }
}

// The kernels by stage count and instruction set: registers of 2 lanes on the baseline, 4 on
// AVX2, up to 8 on AVX-512.
template <int Stages>
void stages_baseline(float* samples, int num_frames, float* state, double f_lp, double f_hp,
                     double d) {
    filter_block_lanes<Stages, 2>(samples, num_frames, state, f_lp, f_hp, d);
}
template <int Stages>
ZARVO_TARGET_AVX2 void stages_avx2(float* samples, int num_frames, float* state, double f_lp,
                                   double f_hp, double d) {
    filter_block_lanes<Stages, 4>(samples, num_frames, state, f_lp, f_hp, d);
}
template <int Stages>
ZARVO_TARGET_AVX512 void stages_avx512(float* samples, int num_frames, float* state, double f_lp,
                                       double f_hp, double d) {
    filter_block_lanes<Stages, (Stages <= 2 ? 4 : 8)>(samples, num_frames, state, f_lp, f_hp, d);
}

template <int Stages>
void run_stages(float* samples, int num_frames, float* state, double f_lp, double f_hp, double d,
                SimdPath path) {
    if (path >= SimdPath::avx512) {
        stages_avx512<Stages>(samples, num_frames, state, f_lp, f_hp, d);
    } else if (path >= SimdPath::avx2) {
        stages_avx2<Stages>(samples, num_frames, state, f_lp, f_hp, d);
    } else {
        stages_baseline<Stages>(samples, num_frames, state, f_lp, f_hp, d);
    }
}

}  // namespace

void apply_dj_filter_jit(float* samples, int num_frames, float* state, double cutoff_lp,
                         double cutoff_hp, double q, int sample_rate, int order, SimdPath path) {
    const double f_lp = svf_coefficient(cutoff_lp, sample_rate);
    const double f_hp = svf_coefficient(cutoff_hp, sample_rate);
    const double d = 1.0 / q;
    switch (std::clamp(order, 0, kMaxStages)) {  // never index past the 16 slots
        case 1:
            run_stages<1>(samples, num_frames, state, f_lp, f_hp, d, path);
            break;
        case 2:
            run_stages<2>(samples, num_frames, state, f_lp, f_hp, d, path);
            break;
        case 3:
            run_stages<3>(samples, num_frames, state, f_lp, f_hp, d, path);
            break;
        case 4:
            run_stages<4>(samples, num_frames, state, f_lp, f_hp, d, path);
            break;
        default:  // no stages: the block passes unchanged
            break;
    }
}

}  // namespace zarvo
