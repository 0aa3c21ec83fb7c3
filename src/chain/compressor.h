// Stereo-linked, hard-knee, feed-forward peak compressor with attack/release smoothing and a
// fixed or automatic make-up gain. Reports each block's largest gain reduction for the meter.
#pragma once

#include "engine/simd_path.h"

namespace zarvo {

class Compressor {
  public:
    explicit Compressor(int sample_rate = 44100);

    int sample_rate;           // Hz
    double threshold = -20.0;  // dB
    double ratio = 4.0;    // r:1; 1 or less (0 from a hand-edited preset too) compresses nothing
    double attack = 0.01;  // seconds
    double release = 0.2;  // seconds
    double makeup = 0.0;   // dB, manual make-up gain
    bool auto_makeup = false;  // add −threshold × (1 − 1/ratio) dB of make-up
    bool enabled = true;       // false: blocks pass untouched
    double envelope = 0.0;     // detector level (linear), carried across blocks
    double current_gr =
        0.0;  // dB ≥ 0, largest gain reduction of the latest block (read by the meter)

    // Compresses num_frames interleaved stereo frames in place.
    void process(float* samples, int num_frames);
};

struct CompressorResult {
    double envelope;          // detector level after the block (linear)
    double max_reduction_db;  // largest gain reduction in the block, dB ≥ 0
};

// Kernel: compresses num_frames interleaved stereo frames in place. Allocates nothing. The
// detector runs frame by frame, the gains several frames at a time as the path allows (every
// path gives the same bits).
CompressorResult apply_compressor_jit(float* samples, int num_frames, double envelope,
                                      double threshold_linear, double ratio, double attack_coeff,
                                      double release_coeff, double makeup_gain_linear,
                                      SimdPath path = chosen_simd_path());

}  // namespace zarvo
