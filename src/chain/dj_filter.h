// One-knob master filter: negative knob values close a low-pass, positive ones raise a high-pass.
// Each side is a saturating two-pole state-variable section; up to four low-pass/high-pass stage
// pairs are cascaded for 12 … 48 dB per octave.
#pragma once

#include "engine/simd_path.h"

namespace zarvo {

// Every clamp here is max(lower, min(upper, x)) in that argument order, so a NaN lands on the
// upper bound (a NaN cutoff filters at 22000 Hz, a NaN Q resonates at 25).
class DJFilter {
  public:
    explicit DJFilter(int sample_rate = 44100);

    int sample_rate;              // Hz
    double cutoff_lpf = 20000.0;  // Hz, low-pass cutoff before modulation
    double cutoff_hpf = 10.0;     // Hz, high-pass cutoff before modulation
    double q = 0.707;             // resonance before modulation
    int order = 1;                // cascaded stage pairs, 1 … 4
    // Filter memory, one row per channel (0 left, 1 right). For stage s: [4s] low-pass band,
    // [4s+1] low-pass low, [4s+2] high-pass band, [4s+3] high-pass low. Never reset.
    float state[2][16] = {};

    void set_param(double value);  // knob position −1 … +1
    void set_q(double q_value);
    void set_order(double order_value);  // truncated toward zero, then clamped to 1 … 4

    // Filters num_frames interleaved stereo frames in place. mod_filter moves both cutoffs by
    // five octaves per unit; mod_res adds 10 × mod_res to Q. Both are constant over the block.
    void process(float* samples, int num_frames, double mod_filter = 0.0, double mod_res = 0.0);

    // Left to silence, the sections can ring on for ever just above the smallest normal float
    // (a limit cycle of rounding, some 700 dB down), and an idle instrument would never come to
    // rest. Once every memory has sunk below kSettleLevel they are set to zero, as if the
    // ringing had died away. The synthesizer asks at the end of every block of its grid, so
    // where a stream is cut into calls changes nothing.
    static constexpr float kSettleLevel = 1e-30f;
    void settle_when_inaudible();
};

// Kernel: filters num_frames interleaved stereo frames in place with fixed cutoffs (Hz) and Q.
// state points at the 2 × 16 floats laid out as DJFilter::state; stages at or above order are
// neither run nor touched. Allocates nothing. Every low-pass and high-pass section runs in a lane
// pair of its own, one frame behind the section before it, in registers as wide as the path
// gives; every path gives the same bits.
void apply_dj_filter_jit(float* samples, int num_frames, float* state, double cutoff_lp,
                         double cutoff_hp, double q, int sample_rate, int order,
                         SimdPath path = chosen_simd_path());

}  // namespace zarvo
