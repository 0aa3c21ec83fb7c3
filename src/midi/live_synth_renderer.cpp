/*
 * Renders a device buffer in pieces, split at the frames where queued MIDI messages take effect.
 * render() holds the synthesizer's mutex throughout, peeks at each message, renders up to its
 * frame, applies it through the player and then pops it. previous_ns_ links the calls, so each
 * window begins where the last one ended.
 */
#include "midi/live_synth_renderer.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "chain/poly_fm_synth.h"

namespace zarvo {

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LiveSynthRenderer::LiveSynthRenderer(PolyFMSynth& synth, MidiPlayer& player, MidiEventQueue& events)
    : synth_(synth), player_(player), events_(events) {}

void LiveSynthRenderer::render(int frames, float* out, std::int64_t now_ns) {
    if (frames <= 0) return;
    // Messages that arrived since the previous callback land in this buffer at their offset
    // from that callback; older ones (the first buffer, a late callback) at the first frame.
    const std::int64_t window_start = previous_ns_ < 0 ? now_ns : previous_ns_;
    previous_ns_ = now_ns;

    std::unique_lock lock(synth_.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        const std::int64_t before = steady_now_ns();
        lock.lock();
        const std::int64_t waited = steady_now_ns() - before;
        std::int64_t longest = longest_lock_wait_ns.load(std::memory_order_relaxed);
        // A failed exchange reloads longest, so the loop gives up once the stored value is at
        // least waited.
        while (waited > longest && !longest_lock_wait_ns.compare_exchange_weak(longest, waited)) {
        }
    }

    const double frames_per_ns = synth_.sample_rate / 1e9;
    int done = 0;
    StampedMidi event;
    // A message stamped after now_ns stays queued for the next callback.
    while (events_.peek(event) && event.arrived_ns <= now_ns) {
        const double offset = static_cast<double>(event.arrived_ns - window_start) * frames_per_ns;
        // At 44100 Hz a message 5 ms into the window gives 220.5, so frame 220. The lower bound
        // done keeps frames from running backwards when a stamp lies before the window.
        const int frame = std::clamp(static_cast<int>(offset), done, frames - 1);
        if (frame > done) {
            synth_._render(frame - done, out + 2 * done);
            done = frame;
        }
        player_._handle(event.message);
        events_.pop();
    }
    synth_._render(frames - done, out + 2 * done);
}

}  // namespace zarvo
