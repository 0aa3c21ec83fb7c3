// The recorder's captured audio: blocks of interleaved float samples kept in fixed-size pages, so
// that appending on the audio thread never moves what is already stored (a growing flat array
// would copy minutes of audio inside one block period) and allocates only once per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarvo {

class RecordedBlocks {
  public:
    // Floats per page: 2^20 floats is 4 MiB, about 11.9 s of stereo audio at 44100 Hz.
    static constexpr std::size_t page_floats = std::size_t{1} << 20;

    RecordedBlocks();

    // Copies one block of `count` floats to the end. Allocates only when a page fills up.
    void append(const float* samples, std::size_t count);

    // Drops every block; keeps one page so that the next recording starts without allocating.
    void clear();

    std::size_t block_count() const { return blocks_; }    // appended blocks
    std::size_t sample_count() const { return samples_; }  // floats over all blocks
    bool empty() const { return blocks_ == 0; }

    // All blocks joined, converted with float_to_pcm16.
    std::vector<std::int16_t> to_pcm16() const;

  private:
    std::vector<std::unique_ptr<float[]>> pages_;
    std::size_t blocks_ = 0;
    std::size_t samples_ = 0;
};

}  // namespace zarvo
