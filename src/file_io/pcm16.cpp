/*
 * Loops the header's per-sample conversions over a block; a count of zero leaves the buffers
 * untouched.
 */
#include "file_io/pcm16.h"

namespace zarvo {

void clean_block(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = clean_sample(samples[i]);
}

void floats_to_pcm16(const float* in, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = float_to_pcm16(in[i]);
}

}  // namespace zarvo
