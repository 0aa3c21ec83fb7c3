#include "audio/mixer_channel_queue.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>

namespace zarvo {
namespace {

// Address that marks an idle channel in the slot; never played.
Mix_Chunk idle_marker{};
Mix_Chunk* const kIdle = &idle_marker;

// SDL2_mixer's notification is a plain function pointer without user data.
std::atomic<MixerChannelQueue*> attached_queue{nullptr};

void SDLCALL channel_finished(int channel) {
    MixerChannelQueue* queue = attached_queue.load();
    if (queue != nullptr && channel == queue->channel) queue->on_channel_finished();
}

void SDLCALL buffer_mixed(void*, Uint8*, int) {
    if (MixerChannelQueue* queue = attached_queue.load()) queue->on_buffer_mixed();
}

}  // namespace

MixerChannelQueue::MixerChannelQueue(int channel_) : channel(channel_), slot_(kIdle) {
    sem_init(&slot_changed_, 0, 0);
}

MixerChannelQueue::~MixerChannelQueue() {
    sem_destroy(&slot_changed_);
}

void MixerChannelQueue::attach() {
    attached_queue = this;
    Mix_ChannelFinished(&channel_finished);
    Mix_SetPostMix(&buffer_mixed, nullptr);
}

void MixerChannelQueue::detach() {
    Mix_ChannelFinished(nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    MixerChannelQueue* self = this;
    attached_queue.compare_exchange_strong(self, nullptr);
}

void MixerChannelQueue::reset() {
    rest_chunk_ = nullptr;
    slot_ = kIdle;
    now_playing_ = nullptr;
    idle_after_last_buffer_ = false;
    started_since_last_buffer_ = false;
}

bool MixerChannelQueue::has_waiting() const {
    return waiting() != nullptr;
}

Mix_Chunk* MixerChannelQueue::waiting() const {
    Mix_Chunk* s = slot_.load();
    return s == kIdle ? nullptr : s;
}

Mix_Chunk* MixerChannelQueue::now_playing() const {
    return now_playing_.load();
}

bool MixerChannelQueue::play_if_idle(Mix_Chunk* chunk) {
    Mix_Chunk* expected = kIdle;
    if (!slot_.compare_exchange_strong(expected, nullptr)) return false;
    start(chunk);
    return true;
}

void MixerChannelQueue::queue(Mix_Chunk* chunk) {
    Mix_Chunk* s = slot_.load();
    for (;;) {
        if (s == kIdle) {
            if (slot_.compare_exchange_weak(s, nullptr)) {
                start(chunk);
                return;
            }
        } else if (slot_.compare_exchange_weak(s, chunk)) {
            return;  // s, if any, is dropped unheard
        }
    }
}

void MixerChannelQueue::start(Mix_Chunk* chunk) {
    note_started(chunk);
    if (Mix_PlayChannel(channel, chunk, 0) < 0) {
        slot_ = kIdle;
        throw std::runtime_error(Mix_GetError());
    }
}

void MixerChannelQueue::on_channel_finished() {
    if (stopping.load()) {
        slot_ = kIdle;
        sem_post(&slot_changed_);
        return;
    }
    Mix_Chunk* s = slot_.load();
    for (;;) {
        if (s == kIdle) return;  // not ours: nothing was playing
        if (s == nullptr) {
            // Resting: the silence starts again. A chunk the thread queues meanwhile (it ended
            // the rest itself) waits for the next notification, as any waiting chunk does.
            if (Mix_Chunk* silence = rest_chunk_.load()) {
                if (replay_rest(silence)) return;  // the thread sleeps on
                break;
            }
            if (slot_.compare_exchange_weak(s, kIdle)) break;
        } else if (slot_.compare_exchange_weak(s, nullptr)) {
            // Under the mixer's lock: the chunk follows the finished one without a gap.
            note_started(s);
            if (Mix_PlayChannel(channel, s, 0) < 0) slot_ = kIdle;
            break;
        }
    }
    sem_post(&slot_changed_);
}

bool MixerChannelQueue::replay_rest(Mix_Chunk* silence) {
    const bool goes_on = rest_stirs_.load()(rest_context_.load()) == rest_seen_.load();
    if (!goes_on) rest_chunk_ = nullptr;
    note_started(silence);
    if (Mix_PlayChannel(channel, silence, 0) < 0) {
        rest_chunk_ = nullptr;
        slot_ = kIdle;
        return false;
    }
    ++rested_chunks;
    return goes_on;
}

void MixerChannelQueue::rest(Mix_Chunk* silence, std::uint64_t (*stirs)(void*), void* context,
                             std::uint64_t seen) {
    rest_stirs_ = stirs;
    rest_context_ = context;
    rest_seen_ = seen;
    rest_chunk_ = silence;  // last: the notification reads the rest's fields after it
}

void MixerChannelQueue::end_rest() {
    rest_chunk_ = nullptr;
}

namespace {

timespec deadline_after(std::chrono::milliseconds limit) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long ns = deadline.tv_nsec + static_cast<long long>(limit.count()) * 1000000;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    return deadline;
}

}  // namespace

bool MixerChannelQueue::sleep_until(const timespec& deadline) {
    while (sem_clockwait(&slot_changed_, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool MixerChannelQueue::wait_while_resting(std::chrono::milliseconds limit) {
    const timespec deadline = deadline_after(limit);
    while (resting()) {
        if (!sleep_until(deadline)) return !resting();
        if (woken_.exchange(false)) break;
    }
    return !resting();
}

bool MixerChannelQueue::wait_for_free_slot(std::chrono::milliseconds limit) {
    const timespec deadline = deadline_after(limit);
    // Posts from changes already seen would end the wait at once: take them first.
    while (sem_trywait(&slot_changed_) == 0) {
    }
    while (has_waiting()) {
        if (!sleep_until(deadline)) return !has_waiting();  // timed out
        if (woken_.exchange(false)) return !has_waiting();
    }
    return true;
}

void MixerChannelQueue::wake() {
    woken_ = true;
    sem_post(&slot_changed_);
}

void MixerChannelQueue::on_buffer_mixed() {
    // A chunk starts only under the mixer's lock, never during a buffer's mixing: a channel idle
    // now and after the previous buffer, with no start in between, played nothing in this one.
    const bool idle = slot_.load() == kIdle;
    const bool started = started_since_last_buffer_.exchange(false);
    if (idle && idle_after_last_buffer_ && !started && counting.load()) ++underruns;
    idle_after_last_buffer_ = idle;
}

void MixerChannelQueue::note_started(Mix_Chunk* chunk) {
    now_playing_ = chunk;
    started_since_last_buffer_ = true;
}

}  // namespace zarvo
