#include "audio/audio_stream.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

#include "audio/audio_recorder.h"
#include "chain/poly_fm_synth.h"
#include "engine/flush_denormals.h"
#include "file_io/pcm16.h"

namespace zarvo {
namespace {

// SDL2_mixer is one per process: the stream that opened it owns it until it closes it.
std::atomic<const AudioStream*> device_owner{nullptr};

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double peak_of(const float* interleaved, int frames, int channel) {
    double peak = 0.0;
    for (int i = 0; i < frames; ++i) {
        double a = std::fabs(static_cast<double>(interleaved[2 * i + channel]));
        if (a > peak) peak = a;  // NaN never wins
    }
    return peak;
}

}  // namespace

// Chunk buffers for the device, used in turn. SDL2_mixer reads a chunk's samples while it plays
// and may touch the chunk just after it finished, so a buffer is rewritten only when it is
// neither playing, nor waiting, nor the current chunk (the one replayed after an underrun); with
// eight in turn a buffer is reused seven blocks after it was made. Lives as long as the stream,
// which outlives the open mixer: no chunk is ever freed while the mixer may read it.
struct AudioStream::ChunkPool {
    struct Entry {
        Mix_Chunk chunk{};
        std::array<std::int16_t, 2 * buffer_size> pcm{};
    };
    std::array<Entry, pool_size> entries;
    int next = 1;  // entry 0 stays the silence chunk

    ChunkPool() {
        for (Entry& e : entries) {
            e.chunk.allocated = 0;  // our memory: the mixer must never free it
            e.chunk.abuf = reinterpret_cast<Uint8*>(e.pcm.data());
            e.chunk.alen = static_cast<Uint32>(e.pcm.size() * sizeof(std::int16_t));
            e.chunk.volume = MIX_MAX_VOLUME;  // full volume: the mixer passes samples unchanged
        }
    }

    Mix_Chunk* silence() { return &entries[0].chunk; }

    // The next buffer in turn that no one may still read.
    Entry& take(const Mix_Chunk* now_playing, const Mix_Chunk* waiting, const Mix_Chunk* current) {
        for (;;) {
            Entry& e = entries[next];
            next = next + 1 == pool_size ? 1 : next + 1;
            if (&e.chunk != now_playing && &e.chunk != waiting && &e.chunk != current) return e;
        }
    }
};

bool AudioStream::is_live_buffer_size(int frames) {
    for (const int size : live_buffer_sizes) {
        if (frames == size) return true;
    }
    return false;
}

AudioStream::AudioStream(int live_buffer)
    : pool_(std::make_unique<ChunkPool>()),
      live_buffer_(is_live_buffer_size(live_buffer) ? live_buffer : 0) {}

AudioStream::~AudioStream() {
    // A thread that missed the bounded wait still reads this stream and the block source: wait
    // for its block to end rather than free them under it. A program that must end at once ends
    // the process instead of destroying the stream.
    if (!stop() && thread_ended_.valid()) thread_ended_.wait();
    close_device();
}

bool AudioStream::open_device(const std::string& device) {
    if (device_open_) return true;
    const AudioStream* no_owner = nullptr;
    if (!device_owner.compare_exchange_strong(no_owner, this)) {
        std::cout << "Audio init error: the audio device is in use by another stream" << std::endl;
        return false;
    }
    // SDL would otherwise install its own SIGINT/SIGTERM handlers and the program could no
    // longer be ended from the terminal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Through PipeWire's PulseAudio layer every buffer size becomes about 740 frames; SDL's own
    // PipeWire driver honours it. The environment's SDL_AUDIODRIVER still wins over this hint.
    if (live_buffer_ > 0) SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::cout << "Audio init error: " << SDL_GetError() << std::endl;
        device_owner = nullptr;
        return false;
    }
    const int device_buffer = live_buffer_ > 0 ? live_buffer_ : buffer_size;
    // The device's thread is new with each opening.
    last_callback_ns_ = -1;
    real_time_asked_ = false;
    live_real_time_ = false;
    if (Mix_OpenAudioDevice(sample_rate, AUDIO_S16SYS, 2, device_buffer,
                            device.empty() ? nullptr : device.c_str(), 0) != 0) {
        std::cout << "Audio init error: " << Mix_GetError() << std::endl;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_owner = nullptr;
        return false;
    }
    Mix_AllocateChannels(mixing_channels);
    queue_.reset();
    queue_.stopping = false;
    queue_.attach();
    device_open_ = true;
    return true;
}

bool AudioStream::close_device() {
    if (!device_open_) return true;
    if (thread_running_) return false;
    if (const std::uint64_t n = underruns(); n != 0)
        std::cout << "Audio underruns: " << n << " block" << (n == 1 ? "" : "s")
                  << " played that the synthesizer had not made in time" << std::endl;
    if (const std::uint64_t n = live_errors_.exchange(0); n != 0)
        std::cout << "Audio Error: " << n << " device buffer" << (n == 1 ? "" : "s")
                  << " played as silence after the synthesizer failed" << std::endl;
    queue_.stopping = true;  // before the halt, whose notification would restart the channel
    Mix_HaltChannel(-1);
    queue_.detach();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    queue_.reset();
    device_open_ = false;
    device_owner = nullptr;
    return true;
}

void AudioStream::start(BlockSource source, AudioRecorder* recorder) {
    if (thread_running_) return;
    if (live_buffer_ > 0) {
        if (!device_open_) return;        // nothing to play into, as the queued stream
        Mix_HookMusic(nullptr, nullptr);  // waits for a callback in progress
        source_ = std::move(source);
        recorder_ = recorder;
        window_frames_ = 0;
        last_callback_ns_ = -1;
        playing = true;
        Mix_HookMusic(&AudioStream::music_hook, this);
        return;
    }
    if (thread_.joinable()) thread_.join();
    source_ = std::move(source);
    recorder_ = recorder;
    playing = true;
    thread_running_ = true;
    std::promise<void> ended;
    thread_ended_ = ended.get_future();
    thread_ = std::thread([this, has_device = device_open_, ended = std::move(ended)]() mutable {
        audio_loop(has_device);
        thread_running_ = false;
        ended.set_value();
    });
}

bool AudioStream::stop(std::chrono::milliseconds max_wait) {
    playing = false;
    queue_.wake();  // a stream thread asleep on the slot stops at once
    if (live_buffer_ > 0) {
        if (device_open_) Mix_HookMusic(nullptr, nullptr);  // returns once no callback runs
        return true;
    }
    if (!thread_.joinable()) return !thread_running_;
    if (thread_ended_.wait_for(max_wait) == std::future_status::ready) {
        thread_.join();
        return true;
    }
    thread_.detach();  // a background thread: it must not hold the program back at quit
    return false;
}

std::vector<float> AudioStream::latest_master_buffer() {
    std::vector<float> out;
    master_left_.read(out);
    return out;
}

void AudioStream::read_latest_master_buffer(std::vector<float>& out) {
    master_left_.read(out);
}

bool AudioStream::sleep_while_playing(std::chrono::milliseconds total) {
    const auto step = std::chrono::milliseconds(10);
    for (auto slept = std::chrono::milliseconds(0); slept < total; slept += step) {
        if (!playing) return false;
        std::this_thread::sleep_for(std::min(step, total - slept));
    }
    return playing;
}

void AudioStream::audio_loop(bool has_device) {
    // Without an open mixer the stream has nothing to feed: it ends and the program stays silent
    // (the failure was reported when the device was opened).
    if (!has_device) return;
    const ScopedFlushDenormals flush;
    ChunkPool& pool = *pool_;
    try {
        queue_.queue(pool.silence());  // the channel starts with a block of silence
    } catch (const std::exception&) {
        return;
    }
    queue_.counting = true;
    run_passes(pool);
    queue_.counting = false;
}

void AudioStream::run_passes(ChunkPool& pool) {
    constexpr int kSamples = 2 * buffer_size;
    Mix_Chunk* current = pool.silence();  // the chunk made last: replayed when the channel runs dry
    while (playing) {
        try {
            if (queue_.play_if_idle(current)) {
                ++dry_replays;
                ++queue_.underruns;
            }

            source_(buffer_size, block_.data());

            // The displays see the block as the synthesizer made it.
            master_left_.publish_left(block_.data(), buffer_size);
            current_peak_l = peak_of(block_.data(), buffer_size, 0);
            current_peak_r = peak_of(block_.data(), buffer_size, 1);

            clean_block(block_.data(), kSamples);
            if (recorder_ != nullptr && recorder_->is_recording)
                recorder_->add_samples(block_.data(), buffer_size);

            ChunkPool::Entry& entry = pool.take(queue_.now_playing(), queue_.waiting(), current);
            floats_to_pcm16(block_.data(), entry.pcm.data(), kSamples);
            current = &entry.chunk;

            // The waiting slot paces the loop: the thread sleeps until the notification starts
            // the waiting block. A slot stuck for 200 ms is overwritten.
            const bool freed = queue_.wait_for_free_slot(std::chrono::milliseconds(200));
            if (!playing) return;
            if (!freed) ++slot_timeouts;
            queue_.queue(current);
            ++blocks_queued;
            rest_while_silent(pool);
        } catch (const std::exception& e) {
            std::cout << "Audio Error: " << e.what() << std::endl;
            // The block is lost; after a pause the next pass tries again on the same channel.
            sleep_while_playing(std::chrono::milliseconds(100));
        } catch (...) {
            std::cout << "Audio Error: unknown error" << std::endl;
            sleep_while_playing(std::chrono::milliseconds(100));
        }
    }
}

std::uint64_t AudioStream::stirs_of(void* stream) {
    const auto* self = static_cast<const AudioStream*>(stream);
    const bool recording = self->recorder_ != nullptr && self->recorder_->is_recording.load();
    return 2 * self->rest_watch_.changes() + (recording ? 1 : 0);
}

void AudioStream::rest_while_silent(ChunkPool& pool) {
    if (!rest_watch_.rests || !rest_watch_.changes) return;
    // A take wants every block, silent or not.
    if (recorder_ != nullptr && recorder_->is_recording) return;
    std::uint64_t changes = 0;
    if (!rest_watch_.rests(changes)) return;
    // A take that started since the look above ends the rest at once.
    const std::uint64_t seen = 2 * changes;
    queue_.rest(pool.silence(), &AudioStream::stirs_of, this, seen);
    while (playing && !queue_.wait_while_resting(std::chrono::milliseconds(1000))) {
        // A device that stopped notifying would keep the thread asleep: look once a second.
        if (stirs_of(this) != seen) break;
    }
    queue_.end_rest();
}

void AudioStream::music_hook(void* stream, std::uint8_t* bytes, int length) {
    const int frames = length / static_cast<int>(2 * sizeof(std::int16_t));
    static_cast<AudioStream*>(stream)->live_callback(reinterpret_cast<std::int16_t*>(bytes),
                                                     frames);
}

namespace {

// The live callback renders as it goes with a few milliseconds to spare, so its thread asks for
// real-time scheduling, as JACK clients do: a busy process beside it then cannot hold it back. A
// modest priority leaves room above it for the sound server. Where the system refuses (no
// rtprio allowance), the thread keeps the ordinary policy.
bool ask_for_real_time_scheduling() {
    sched_param param{};
    param.sched_priority = std::min(20, sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace

void AudioStream::live_callback(std::int16_t* pcm, int frames) {
    if (!real_time_asked_) {
        real_time_asked_ = true;
        live_real_time_ = ask_for_real_time_scheduling();
    }
    const std::int64_t start = steady_ns();
    const double buffer_ns = 1e9 * frames / sample_rate;
    if (last_callback_ns_ >= 0 && static_cast<double>(start - last_callback_ns_) > 2.0 * buffer_ns)
        ++live_underruns_;
    last_callback_ns_ = start;

    const ScopedFlushDenormals flush;
    // SDL asks for what it opened with; a larger request is made in pieces of our block.
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, buffer_size);
        float* block = live_block_.data();
        bool made = playing.load();
        if (made) {
            try {
                source_(n, block);
            } catch (...) {
                ++live_errors_;
                made = false;
            }
        }
        if (!made) std::fill(block, block + 2 * n, 0.0f);

        // The displays and the recorder take 512-frame windows, as from the queued stream.
        for (int i = 0; i < n;) {
            const int take = std::min(n - i, buffer_size - window_frames_);
            std::copy(block + 2 * i, block + 2 * (i + take), window_.data() + 2 * window_frames_);
            window_frames_ += take;
            i += take;
            if (window_frames_ < buffer_size) break;
            master_left_.publish_left(window_.data(), buffer_size);
            current_peak_l = peak_of(window_.data(), buffer_size, 0);
            current_peak_r = peak_of(window_.data(), buffer_size, 1);
            clean_block(window_.data(), 2 * buffer_size);
            if (recorder_ != nullptr && recorder_->is_recording)
                recorder_->add_samples(window_.data(), buffer_size);
            window_frames_ = 0;
        }

        clean_block(block, 2 * static_cast<std::size_t>(n));
        floats_to_pcm16(block, pcm + 2 * done, 2 * static_cast<std::size_t>(n));
        done += n;
    }
    if (static_cast<double>(steady_ns() - start) > buffer_ns) ++live_underruns_;
}

AudioStream::RestWatch synth_rest_watch(PolyFMSynth& synth) {
    AudioStream::RestWatch watch;
    watch.rests = [&synth](std::uint64_t& changes) { return synth.resting(changes); };
    watch.changes = [&synth] { return synth.mutex.changes(); };
    return watch;
}

AudioStream::BlockSource synth_block_source(PolyFMSynth& synth) {
    return
        [&synth](int frames, float* interleaved) { synth.generate_samples(frames, interleaved); };
}

}  // namespace zarvo
