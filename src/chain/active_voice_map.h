// Which voice plays which note: note identity → voice index, iterated in the order the notes were
// started. Holds at most as many entries as the synthesizer has voices; the slots and their key
// strings are reserved up front so that the arpeggiator's note changes on the audio thread neither
// allocate nor free memory (for keys up to kKeyCapacity characters).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo {

class ActiveVoiceMap {
  public:
    using Entry = std::pair<std::string, int>;       // note identity, voice index
    static constexpr std::size_t kKeyCapacity = 32;  // characters reserved per key

    explicit ActiveVoiceMap(std::size_t capacity = 0) { reserve(capacity); }

    void reserve(std::size_t capacity) {
        if (capacity <= entries_.size()) return;
        entries_.resize(capacity);
        for (auto& e : entries_) e.first.reserve(kKeyCapacity);
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return entries_.size(); }

    const Entry* begin() const { return entries_.data(); }
    const Entry* end() const { return entries_.data() + count_; }

    // Voice index held for key, or -1.
    int find(std::string_view key) const {
        for (std::size_t i = 0; i < count_; ++i)
            if (entries_[i].first == key) return entries_[i].second;
        return -1;
    }
    bool contains(std::string_view key) const { return find(key) >= 0; }

    // Appends key → index; the caller makes sure key is not present yet. Grows only if more
    // entries are inserted than were reserved.
    void insert(std::string_view key, int index) {
        if (count_ == entries_.size()) reserve(entries_.size() + 1);
        entries_[count_].first.assign(key.data(), key.size());
        entries_[count_].second = index;
        ++count_;
    }

    // Removes key if present, keeping the order of the others; returns whether it was present.
    bool erase(std::string_view key) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (entries_[i].first != key) continue;
            // Rotate the freed slot to the back: swaps move the strings' buffers, nothing is freed.
            std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                        entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        entries_.begin() + static_cast<std::ptrdiff_t>(count_));
            --count_;
            entries_[count_].first.clear();
            return true;
        }
        return false;
    }

    void clear() {
        for (std::size_t i = 0; i < count_; ++i) entries_[i].first.clear();
        count_ = 0;
    }

  private:
    std::vector<Entry> entries_;  // the first count_ are in use, in insertion order
    std::size_t count_ = 0;
};

}  // namespace zarvo
