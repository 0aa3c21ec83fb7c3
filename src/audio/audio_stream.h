// The program's only producer of sound. By default a thread pulls 512-frame blocks from a block
// source (the synthesizer), publishes them for the displays, hands them to the recorder while it
// records, converts them to 16-bit and keeps them flowing to SDL2_mixer's channel 0 with one
// block playing and one waiting. The waiting slot is the clock: the thread renders the next
// block while one plays and one waits, then sleeps until the waiting one starts (the mixer's
// notification that started it wakes the thread).
//
// Live, for playing (a device buffer of 64 to 512 frames chosen by the player): no thread and
// no queue; the source renders each device buffer inside SDL2_mixer's music hook, on the audio
// device's own thread, and the displays and recorder are fed 512-frame windows through the same
// lock-free hand-offs.
//
// Owned by the dashboard, whose user-interface thread opens the device, starts the stream and
// stops it at quit; each member says which thread writes it where that is not that thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/block_publisher.h"
#include "audio/mixer_channel_queue.h"

namespace zarvo {

class AudioRecorder;
class PolyFMSynth;

class AudioStream {
  public:
    // Fills `frames` interleaved stereo frames (2 × frames floats). May throw: the stream reports
    // the error and tries again 0.1 s later.
    using BlockSource = std::function<void(int frames, float* interleaved)>;

    static constexpr int buffer_size = 512;    // frames per block, also the device buffer
    static constexpr int sample_rate = 44100;  // Hz, device and synthesizer
    static constexpr int mixing_channels = 8;
    static constexpr int pool_size = 8;  // chunk buffers reused in turn

    // Device buffers the live stream may ask for.
    static constexpr int live_buffer_sizes[] = {64, 128, 256, 512};
    static bool is_live_buffer_size(int frames);

    // live_buffer 0: the queued stream; one of live_buffer_sizes: the live stream.
    explicit AudioStream(int live_buffer = 0);
    // Stops the thread and closes the device. Waits for a block still rendering however long it
    // takes, so nothing the thread uses is freed under it.
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // User-interface thread. Opens the output at 44100 Hz, signed 16-bit, stereo, 512-frame
    // buffer (the live stream: its own), exactly (SDL converts if the hardware differs), and
    // allocates 8 mixing channels. The live stream prefers SDL's PipeWire, PulseAudio and ALSA
    // drivers in that order (the first honours the buffer size), unless SDL_AUDIODRIVER says.
    // `device` is a name from playback_device_names(); empty means the system's default.
    // On failure prints "Audio init error: " and the reason and returns false; the stream then
    // stays silent but the program works. The mixer is one per process: while another stream
    // has it open, this one fails the same way.
    bool open_device(const std::string& device = {});
    // User-interface thread. Halts and closes the mixer. Leaves it open and returns false while
    // a stream thread that did not end in time is still running (it would use the closed mixer);
    // the process is about to end in that case anyway.
    bool close_device();
    bool device_open() const { return device_open_; }

    // User-interface thread. Sets `playing` and starts the stream thread (the live stream: hooks
    // the source into the device's callback). The source and the recorder (may be null) must
    // outlive the thread or the hook. Does nothing while a thread runs. The live stream's source
    // runs on the audio device's thread and must not allocate, print or wait on anything but
    // the synthesizer's mutex.
    void start(BlockSource source, AudioRecorder* recorder);

    // Lets the queued stream rest while its source makes nothing but silence. After each block
    // the stream thread asks `rests`, which says whether every block from now on would be
    // silence until `changes` (any thread) moves on from the count it gives. Then the device
    // replays a block of silence by itself and the thread sleeps until the count moves or a take
    // starts: an idle instrument costs one wake-up per device buffer on the mixer's thread and
    // none on the stream's. Set before start; an empty watch never rests.
    struct RestWatch {
        std::function<bool(std::uint64_t& changes)> rests;
        std::function<std::uint64_t()> changes;
    };
    void set_rest_watch(RestWatch watch) { rest_watch_ = std::move(watch); }
    // Blocks of silence the device played while the stream thread rested.
    std::uint64_t rested_blocks() const { return queue_.rested_chunks.load(); }
    // User-interface thread. Clears `playing` and waits at most max_wait for the thread to end;
    // returns whether it ended. A thread that did not end is detached. The live stream unhooks
    // its source, which waits for a callback in progress.
    bool stop(std::chrono::milliseconds max_wait = std::chrono::milliseconds(500));
    bool thread_running() const { return thread_running_.load(); }

    // The stream runs while true: set by start, cleared by stop (or by the dashboard at quit).
    std::atomic<bool> playing{false};

    // Stream thread writes. Largest absolute sample of the latest block, left and right, as the
    // synthesizer made it.
    std::atomic<double> current_peak_l{0.0};
    std::atomic<double> current_peak_r{0.0};
    // User-interface thread (single reader). The latest block's left channel: 100 zeros before
    // the first block, then 512 values, always one whole block.
    std::vector<float> latest_master_buffer();
    void read_latest_master_buffer(std::vector<float>& out);

    // Stream thread writes. Times the channel had run dry and the previous block was played
    // again.
    std::atomic<std::uint64_t> dry_replays{0};
    // Blocks the device played that were not fresh synthesizer blocks while the stream ran:
    // device buffers of silence where a block was due (counted on the mixer thread), and blocks
    // played again. Said on the console when the device closes, unless 0. The live stream
    // counts the device buffers it would have been late for: a callback that took longer than
    // its buffer lasts, or that came more than two buffers after the one before (some drivers,
    // SDL's dummy one among them, never starve, so lateness is judged from the callbacks' own
    // timing).
    std::uint64_t underruns() const {
        return live_buffer_ > 0 ? live_underruns_.load() : queue_.underruns.load();
    }
    int live_buffer() const { return live_buffer_; }  // 0 for the queued stream
    // Whether the live callback's thread got real-time scheduling (known after its first call).
    bool live_real_time() const { return live_real_time_.load(); }
    // Stream thread writes. Blocks queued to the device, and waits for the slot that gave up
    // after 200 ms.
    std::atomic<std::uint64_t> blocks_queued{0};
    std::atomic<std::uint64_t> slot_timeouts{0};

  private:
    struct ChunkPool;
    static void music_hook(void* stream, std::uint8_t* bytes, int length);
    void live_callback(std::int16_t* pcm, int frames);
    void audio_loop(bool has_device);
    void run_passes(ChunkPool& pool);
    bool sleep_while_playing(std::chrono::milliseconds total);
    // Stream thread, after queueing a block: rests while the source stays silent (see RestWatch).
    void rest_while_silent(ChunkPool& pool);
    // What ends a rest when it moves: the source's change count and whether a take runs.
    static std::uint64_t stirs_of(void* stream);

    // User-interface thread only: the stream thread is told at its start whether there is a
    // device, and close_device waits until that thread has ended.
    bool device_open_ = false;
    // Set by start before the thread begins and read only by that thread afterwards.
    BlockSource source_;
    AudioRecorder* recorder_ = nullptr;
    RestWatch rest_watch_;
    MixerChannelQueue queue_{0};
    std::unique_ptr<ChunkPool> pool_;
    std::array<float, 2 * buffer_size> block_{};  // the block being made, audio thread
    BlockPublisher master_left_{buffer_size, 100};

    std::thread thread_;
    std::future<void> thread_ended_;
    std::atomic<bool> thread_running_{false};

    // The live stream (audio device thread only, but for the counters): the device buffer being
    // made, and the 512-frame window the displays and the recorder are fed from.
    const int live_buffer_;
    std::array<float, 2 * buffer_size> live_block_{};
    std::array<float, 2 * buffer_size> window_{};
    int window_frames_ = 0;
    // open_device resets these before the device's thread exists: a new thread asks for
    // real-time scheduling again, and the first callback after a pause is not judged late.
    std::int64_t last_callback_ns_ = -1;
    bool real_time_asked_ = false;
    std::atomic<bool> live_real_time_{false};
    std::atomic<std::uint64_t> live_underruns_{0};
    std::atomic<std::uint64_t> live_errors_{0};  // source failures, said when the device closes
};

// A block source that renders with the synthesizer (generate_samples takes its mutex).
AudioStream::BlockSource synth_block_source(PolyFMSynth& synth);

// The synthesizer's rest: PolyFMSynth::resting and its mutex's change count.
AudioStream::RestWatch synth_rest_watch(PolyFMSynth& synth);

}  // namespace zarvo
