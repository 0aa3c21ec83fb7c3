// Float blocks to the signed 16-bit samples the device plays and the recorder writes. The stream
// and the WAV writers share these so that a file holds exactly the samples that were heard.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zarvo {

// NaN becomes 0, ±inf becomes ±1, everything else is clipped to −1 … +1.
inline float clean_sample(float x) {
    if (std::isnan(x)) return 0.0f;
    if (x > 1.0f) return 1.0f;  // +inf included
    if (x < -1.0f) return -1.0f;
    return x;
}

// x × 32767 truncated toward zero after clean-up: +1 → 32767, −1 → −32767 (never −32768),
// 0.5 → 16383. The product is formed in double, where it is exact for every float.
inline std::int16_t float_to_pcm16(float x) {
    return static_cast<std::int16_t>(static_cast<double>(clean_sample(x)) * 32767.0);
}

// Cleans `count` samples in place (see clean_sample).
void clean_block(float* samples, std::size_t count);

// Converts `count` samples with float_to_pcm16.
void floats_to_pcm16(const float* in, std::int16_t* out, std::size_t count);

}  // namespace zarvo
