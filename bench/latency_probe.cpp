#include "latency_probe.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <utility>

#include "file_io/pcm16.h"

namespace zarvo::bench {
namespace {

std::int64_t ns_of(LatencyProbe::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

AudioStream::BlockSource LatencyProbe::wrap(AudioStream::BlockSource inner) {
    return [this, inner = std::move(inner)](int frames, float* interleaved) {
        if (awaiting_queue_) {
            awaiting_queue_ = false;
            queued_ns_ = ns_of(Clock::now());
        }
        const bool mark = armed_.load();
        inner(frames, interleaved);
        if (!mark) return;
        // The samples the device will get, as the stream converts them.
        const std::size_t count = 2 * static_cast<std::size_t>(std::min(frames, kMaxFrames));
        std::copy(interleaved, interleaved + count, cleaned_.begin());
        clean_block(cleaned_.data(), count);
        floats_to_pcm16(cleaned_.data(), pcm_.data(), count);
        const auto end = pcm_.begin() + static_cast<std::ptrdiff_t>(count);
        const auto loud = std::find_if(pcm_.begin(), end, [](std::int16_t s) { return s != 0; });
        // A silent block cannot be told apart: the probe stays armed for the next one (a MIDI
        // note reaches the synthesizer a little after it was sent).
        if (end - loud < kWindow) return;
        std::copy(loud, loud + kWindow, window_.begin());
        armed_ = false;
        marked_ = true;
        awaiting_queue_ = true;
    };
}

LatencyProbe::~LatencyProbe() {
    // Harmless when the device has closed since: closing dropped the effect already.
    if (attached_) Mix_UnregisterEffect(MIX_CHANNEL_POST, &LatencyProbe::on_mixed);
}

void LatencyProbe::attach_to_mixer() {
    attached_ = Mix_RegisterEffect(MIX_CHANNEL_POST, &LatencyProbe::on_mixed, nullptr, this) != 0;
}

// Mixer thread, after each device buffer was mixed (16-bit stereo).
void LatencyProbe::on_mixed(int, void* stream, int bytes, void* self) {
    LatencyProbe& p = *static_cast<LatencyProbe*>(self);
    if (!p.marked_.load() || p.started_ns_.load() != 0) return;
    const auto* samples = static_cast<const std::int16_t*>(stream);
    const auto* end = samples + bytes / 2;
    if (std::search(samples, end, p.window_.begin(), p.window_.end()) != end)
        p.started_ns_ = ns_of(Clock::now());
}

void LatencyProbe::arm(Clock::time_point key_event) {
    marked_ = false;
    queued_ns_ = 0;
    started_ns_ = 0;
    key_ns_ = ns_of(key_event);
    armed_ = true;
}

LatencyProbe::Reading LatencyProbe::reading() const {
    Reading r;
    const std::int64_t key = key_ns_.load();
    if (const std::int64_t q = queued_ns_.load(); q != 0) {
        r.queued = true;
        r.queued_ms = static_cast<double>(q - key) / 1e6;
    }
    if (const std::int64_t s = started_ns_.load(); s != 0) {
        r.started = true;
        r.started_ms = static_cast<double>(s - key) / 1e6;
    }
    return r;
}

}  // namespace zarvo::bench
