// Hands the newest block's left channel from the audio thread to the display, whole: a
// lock-free triple buffer in which the writer fills a spare buffer and swaps it in, and the
// reader swaps out the newest one, so a reader never sees a half-written block and the writer
// never waits. One writer thread and one reader thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace zarvo {

class BlockPublisher {
  public:
    // Every buffer holds up to `capacity` samples; readers see `initial_zeros` zeros until the
    // first publish.
    BlockPublisher(std::size_t capacity, std::size_t initial_zeros);

    // Writer thread. Publishes the left channel of `frames` interleaved stereo frames (at most
    // `capacity`; more are cut off). Allocates nothing.
    void publish_left(const float* interleaved, std::size_t frames);

    // Reader thread. Copies the newest published block into `out`.
    void read(std::vector<float>& out);

  private:
    static constexpr unsigned kFresh = 4;  // set on `middle_` when it holds an unread block
    std::array<std::vector<float>, 3> buffers_;
    std::atomic<unsigned> middle_{2};  // index of the buffer between writer and reader, | kFresh
    unsigned back_ = 1;                // writer's buffer
    unsigned front_ = 0;               // reader's buffer
    std::size_t capacity_;
};

}  // namespace zarvo
