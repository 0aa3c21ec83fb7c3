/*
 * Stores samples under one running count, samples_, whose quotient and remainder by page_floats
 * give page and offset, so a block may straddle pages and to_pcm16 joins them in the same order.
 */
#include "audio/recorded_blocks.h"

#include <algorithm>

#include "audio/pcm16.h"

namespace zarvo {
namespace {
std::unique_ptr<float[]> new_page() {
    return std::make_unique_for_overwrite<float[]>(RecordedBlocks::page_floats);
}
}  // namespace

RecordedBlocks::RecordedBlocks() {
    pages_.reserve(1024);  // page pointers for about 3.4 hours before the index itself grows
    pages_.push_back(new_page());
}

void RecordedBlocks::append(const float* samples, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        std::size_t page = samples_ / page_floats;
        std::size_t offset = samples_ % page_floats;
        // An exactly full page gets its successor only when more samples come: at samples_ =
        // 1048576, page is 1 and offset 0.
        if (page == pages_.size()) pages_.push_back(new_page());
        std::size_t n = std::min(count - done, page_floats - offset);
        std::copy_n(samples + done, n, pages_[page].get() + offset);
        done += n;
        samples_ += n;
    }
    ++blocks_;
}

void RecordedBlocks::clear() {
    if (pages_.size() > 1) pages_.resize(1);
    if (pages_.empty()) pages_.push_back(new_page());
    blocks_ = 0;
    samples_ = 0;
}

std::vector<std::int16_t> RecordedBlocks::to_pcm16() const {
    std::vector<std::int16_t> out(samples_);
    for (std::size_t start = 0; start < samples_; start += page_floats) {
        // Stops at the last sample written: new_page leaves the rest of a page uninitialized, and
        // clear leaves old samples in the page it keeps.
        std::size_t n = std::min(page_floats, samples_ - start);
        floats_to_pcm16(pages_[start / page_floats].get(), out.data() + start, n);
    }
    return out;
}

}  // namespace zarvo
