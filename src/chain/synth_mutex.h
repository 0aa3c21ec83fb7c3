// The synthesizer's one lock, a plain mutex that also counts the holds that may have changed
// something. A stream resting on silence watches the count: any note, pedal, parameter or
// preset reaches the synthesizer under a hold, so a count that has not moved means nothing that
// could make a sound has happened. Holds that only read (the display's snapshot) are not
// counted, so they do not wake a resting stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zarvo {

class SynthMutex {
  public:
    // Lockable, for std::lock_guard and std::unique_lock.
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() {
        changes_.fetch_add(1, std::memory_order_release);
        mutex_.unlock();
    }

    // A hold that changes nothing: not counted.
    void lock_to_read() { mutex_.lock(); }
    void unlock_after_reading() { mutex_.unlock(); }

    // Holds that may have changed something, released so far. Any thread.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::atomic<std::uint64_t> changes_{0};
};

// A scoped hold that only reads.
class ReadingHold {
  public:
    explicit ReadingHold(SynthMutex& mutex) : mutex_(mutex) { mutex_.lock_to_read(); }
    ~ReadingHold() { mutex_.unlock_after_reading(); }
    ReadingHold(const ReadingHold&) = delete;
    ReadingHold& operator=(const ReadingHold&) = delete;

  private:
    SynthMutex& mutex_;
};

}  // namespace zarvo
