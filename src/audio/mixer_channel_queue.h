// One SDL2_mixer channel that plays one chunk while exactly one more waits. SDL2_mixer has no
// waiting slot of its own, so the slot lives here, in one atomic word shared by the stream
// thread and the mixer's channel-finished notification:
//   idle marker      the channel plays nothing;
//   null             a chunk plays, none waits;
//   any other chunk  a chunk plays and this one waits.
// The notification starts the waiting chunk (gap-free, on the mixer thread under its lock) or
// marks the channel idle. The stream thread starts a chunk itself only on an idle channel, so it
// never replaces a chunk the mixer is still reading.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

struct Mix_Chunk;

namespace zarvo {

class MixerChannelQueue {
  public:
    explicit MixerChannelQueue(int channel = 0);
    ~MixerChannelQueue();
    MixerChannelQueue(const MixerChannelQueue&) = delete;
    MixerChannelQueue& operator=(const MixerChannelQueue&) = delete;

    // Routes SDL2_mixer's channel-finished notification to this queue (one queue per process).
    // Call after the mixer is open; `detach` before it closes.
    void attach();
    void detach();

    // Back to an idle channel with nothing waiting (the mixer was opened afresh).
    void reset();

    bool has_waiting() const;    // a chunk waits
    Mix_Chunk* waiting() const;  // the waiting chunk, or null
    // The chunk started last (it may have finished since); null before the first start. Its
    // buffer must not be rewritten while it may still play.
    Mix_Chunk* now_playing() const;

    // Starts `chunk` at once if the channel is idle; returns whether it did. Throws
    // std::runtime_error with the mixer's message when the mixer refuses.
    bool play_if_idle(Mix_Chunk* chunk);

    // Starts `chunk` at once on an idle channel; otherwise makes it the waiting chunk, replacing
    // (and dropping) any chunk that waits. Throws like play_if_idle.
    void queue(Mix_Chunk* chunk);

    // Sleeps until no chunk waits (the notification started it, or the channel fell idle), at
    // most `limit`, or until wake() is called; returns whether the slot is free. The thread
    // sleeps the whole time rather than looking again every millisecond.
    bool wait_for_free_slot(std::chrono::milliseconds limit);
    // Ends a wait_for_free_slot early (the stream is stopping).
    void wake();

    // Mixer thread: the channel finished its chunk.
    void on_channel_finished();

    // Resting on silence: from now on, when the channel finishes with nothing waiting, the
    // notification plays `silence` again itself and leaves the stream thread asleep, for as long
    // as `stirs()` (asked on the mixer thread once per chunk) returns `seen`. When it moves, the
    // notification ends the rest (playing the silence once more, so the device is never left
    // idle) and wakes the thread. `silence` must stay unwritten while the rest lasts.
    void rest(Mix_Chunk* silence, std::uint64_t (*stirs)(void*), void* context, std::uint64_t seen);
    void end_rest();  // the stream thread's own end (it stops or starts afresh)
    bool resting() const { return rest_chunk_.load() != nullptr; }
    // Sleeps while the rest lasts, until wake() or at most `limit`; returns whether it ended.
    bool wait_while_resting(std::chrono::milliseconds limit);
    // Chunks of silence the notification played by itself.
    std::atomic<std::uint64_t> rested_chunks{0};

    // Set before halting or closing the mixer: the notification then starts nothing, so a halt
    // does not restart the channel from inside itself.
    std::atomic<bool> stopping{false};

    // Underrun accounting. While counting, every device buffer that channel 0 spent idle (the
    // device played silence where a block belonged) adds one to `underruns`; the stream adds the
    // blocks it played a second time. Counting is on only while the stream runs, so the silence
    // before its first block and after its last is not counted.
    std::atomic<bool> counting{false};
    std::atomic<std::uint64_t> underruns{0};
    // Mixer thread, after each device buffer has been mixed.
    void on_buffer_mixed();

    const int channel;

  private:
    void start(Mix_Chunk* chunk);  // Mix_PlayChannel; the slot already says "playing"
    void note_started(Mix_Chunk* chunk);
    // Mixer thread: the channel ran out while resting; plays the silence again and says
    // whether the rest goes on (false: it ended now and the thread must be woken).
    bool replay_rest(Mix_Chunk* silence);
    bool sleep_until(const timespec& deadline);  // one wait on the semaphore; false: timed out

    // The rest: its chunk (null: not resting) and what ends it. The chunk is published last.
    std::atomic<Mix_Chunk*> rest_chunk_{nullptr};
    std::atomic<std::uint64_t (*)(void*)> rest_stirs_{nullptr};
    std::atomic<void*> rest_context_{nullptr};
    std::atomic<std::uint64_t> rest_seen_{0};

    std::atomic<Mix_Chunk*> slot_;
    // Posted by the notification each time the slot changes, and by wake(); the stream thread
    // sleeps on it. A POSIX semaphore: posting takes no lock (the notification runs under the
    // mixer's), and its timed wait sleeps in the kernel (the standard library's spins).
    sem_t slot_changed_;
    std::atomic<bool> woken_{false};
    std::atomic<Mix_Chunk*> now_playing_{nullptr};
    // Mixer thread only (and reset): whether the channel was idle after the previous buffer, and
    // whether a chunk started since then.
    bool idle_after_last_buffer_ = false;
    std::atomic<bool> started_since_last_buffer_{false};
};

}  // namespace zarvo
