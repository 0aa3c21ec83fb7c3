#include "chain/soft_clip.h"

#include "engine/fast_math.h"

namespace zarvo {

void soft_clip_jit(float* samples, int num_frames) {
    const int count = 2 * num_frames;
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(fast_tanh(1.5 * static_cast<double>(samples[i])));
    }
}

}  // namespace zarvo
