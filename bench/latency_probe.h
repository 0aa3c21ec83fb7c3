// Key-to-sound latency seen from outside the stream. The probe wraps the stream's block source:
// the first block with sound rendered after arm() holds the note (the measurements keep the
// blocks between notes silent). It is counted as queued when
// the stream asks for the next block (the loop queues a block and goes straight on to render the
// next one), and as started when the mixer's output first carries its samples (a post-mix effect
// on SDL2_mixer compares the mixed buffers with the block's 16-bit samples). The device's own
// buffer comes on top of the start. In the live stream a block is one device buffer, rendered
// in the callback; "queued" then means the next callback began.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "audio/audio_stream.h"

namespace zarvo::bench {

class LatencyProbe {
  public:
    using Clock = std::chrono::steady_clock;

    // The stream's source with the probe in front of it. The probe must outlive the stream.
    AudioStream::BlockSource wrap(AudioStream::BlockSource inner);
    LatencyProbe() = default;
    ~LatencyProbe();  // stops watching the mixer
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    // After the device is open: watches the mixer's output until the device closes.
    void attach_to_mixer();

    // Just after a note was triggered or sent, with the time of its key event.
    void arm(Clock::time_point key_event);

    struct Reading {
        bool queued = false;
        bool started = false;
        double queued_ms = 0.0;
        double started_ms = 0.0;
    };
    Reading reading() const;

  private:
    static constexpr int kWindow = 32;  // samples compared, taken where the block is not silent
    static constexpr int kMaxFrames = AudioStream::buffer_size;
    static void on_mixed(int channel, void* stream, int bytes, void* self);
    bool attached_ = false;

    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> key_ns_{0};
    // Stream thread: the marked block as the device gets it (no allocation on that thread), and
    // its window of samples, valid once `marked_` is set.
    std::array<float, 2 * kMaxFrames> cleaned_{};
    std::array<std::int16_t, 2 * kMaxFrames> pcm_{};
    std::array<std::int16_t, kWindow> window_{};
    std::atomic<bool> marked_{false};
    bool awaiting_queue_ = false;  // stream thread only
    std::atomic<std::int64_t> queued_ns_{0};
    std::atomic<std::int64_t> started_ns_{0};
};

}  // namespace zarvo::bench
