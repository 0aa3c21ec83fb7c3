// The master chain's last stage: a gentle tanh saturation that keeps the sum within −1 … 1.
#pragma once

namespace zarvo {

// Every sample x of num_frames interleaved stereo frames becomes tanh(1.5 · x), in place.
void soft_clip_jit(float* samples, int num_frames);

}  // namespace zarvo
