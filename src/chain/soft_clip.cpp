#include "chain/soft_clip.h"

#include <cmath>

namespace zarvo {

void soft_clip_jit(float* samples, int num_frames) {
    const int count = 2 * num_frames;
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(std::tanh(1.5 * static_cast<double>(samples[i])));
    }
}

}  // namespace zarvo
