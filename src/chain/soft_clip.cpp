// Every vector helper is inlined into the entry point of its instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "chain/soft_clip.h"

#include <cstring>

#include "engine/fast_math.h"
#include "engine/lane_math.h"

namespace zarvo {

namespace {

// The forced inlining lets this body be compiled for the instruction set of whichever entry point
// calls it; each round converts W samples to V for the tanh and back to F.
template <int W>
[[gnu::always_inline]] inline void clip_lanes(float* samples, int count) {
    using V = typename lane_math::Lanes<W>::V;
    using F = typename lane_math::Lanes<W>::F;
    int i = 0;
    for (; i + W <= count; i += W) {
        F x;
        // Copied rather than cast, since samples need not be aligned for a vector.
        std::memcpy(&x, samples + i, sizeof x);
        const V clipped = lane_math::tanh_of(V(1.5 * __builtin_convertvector(x, V)));
        x = __builtin_convertvector(clipped, F);
        std::memcpy(samples + i, &x, sizeof x);
    }
    // The tail that fills no whole vector: 5 stereo frames are 10 samples, so with W = 8 one round
    // takes 8 and this loop 2.
    for (; i < count; ++i) {
        samples[i] = static_cast<float>(fast_tanh(1.5 * static_cast<double>(samples[i])));
    }
}

void clip_baseline(float* samples, int count) {
    clip_lanes<2>(samples, count);
}
ZARVO_TARGET_AVX2 void clip_avx2(float* samples, int count) {
    clip_lanes<4>(samples, count);
}
ZARVO_TARGET_AVX512 void clip_avx512(float* samples, int count) {
    clip_lanes<8>(samples, count);
}

}  // namespace

void soft_clip_jit(float* samples, int num_frames, SimdPath path) {
    const int count = 2 * num_frames;
    // Tested from the widest path down with >=, so the order of SimdPath's values matters.
    if (path >= SimdPath::avx512) {
        clip_avx512(samples, count);
    } else if (path >= SimdPath::avx2) {
        clip_avx2(samples, count);
    } else {
        clip_baseline(samples, count);
    }
}

}  // namespace zarvo
