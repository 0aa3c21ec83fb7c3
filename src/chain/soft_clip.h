// The master chain's last stage: a gentle tanh saturation that keeps the sum within −1 … 1.
#pragma once

#include "engine/simd_path.h"

namespace zarvo {

// Every sample x of num_frames interleaved stereo frames becomes tanh(1.5 · x), in place, several
// samples at a time as the path allows (every path gives the same bits).
void soft_clip_jit(float* samples, int num_frames, SimdPath path = chosen_simd_path());

}  // namespace zarvo
