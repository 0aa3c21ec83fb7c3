/*
 * Three buffers circulate by index: writer and reader each trade their own for the one in middle_,
 * so the three indices stay distinct and no buffer has two users.
 */
#include "audio/block_publisher.h"

#include <algorithm>

namespace zarvo {

BlockPublisher::BlockPublisher(std::size_t capacity, std::size_t initial_zeros)
    : capacity_(capacity) {
    for (std::vector<float>& buffer : buffers_) {
        buffer.reserve(std::max(capacity, initial_zeros));
        buffer.assign(initial_zeros, 0.0f);
    }
}

void BlockPublisher::publish_left(const float* interleaved, std::size_t frames) {
    frames = std::min(frames, capacity_);
    std::vector<float>& buffer = buffers_[back_];
    buffer.resize(frames);  // within the reserved capacity: no allocation
    for (std::size_t i = 0; i < frames; ++i) buffer[i] = interleaved[2 * i];
    // The first publish stores 1 | 4 = 5 and takes buffer 2 as the next back_.
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & 3u;
}

void BlockPublisher::read(std::vector<float>& out) {
    // With no fresh block, swapping would bring back an older one.
    if (middle_.load(std::memory_order_acquire) & kFresh)
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & 3u;
    out = buffers_[front_];
}

}  // namespace zarvo
