/*
 * Converts samples to little-endian float32 words and passes them to the temporary file in chunks,
 * through a fixed stack buffer.
 */
#include "raw_output.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace zarvo {

void RawFloatFile::write(const float* samples, int count) {
    constexpr int kChunk = 1024;
    std::uint32_t words[kChunk];
    for (int done = 0; done < count;) {
        // 2500 samples go out as 1024, 1024 and 452; a count of zero writes nothing.
        const int n = std::min(kChunk, count - done);
        for (int i = 0; i < n; ++i) {
            std::uint32_t w = std::bit_cast<std::uint32_t>(samples[done + i]);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
            words[i] = w;
        }
        file_.write(words, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
        done += n;
    }
}

}  // namespace zarvo
