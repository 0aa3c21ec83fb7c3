// The synthesizer played live inside the audio callback: each device buffer plays the MIDI
// messages that arrived during the previous one, each at the frame matching its arrival, so a
// message is heard one buffer after it arrived, with the spacing it arrived with. Between them
// the synthesizer renders on its fixed grid (PolyFMSynth::_render), so the sound does not depend
// on the buffer size.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/midi_event_queue.h"
#include "midi/midi_player.h"

namespace zarvo {

class PolyFMSynth;

class LiveSynthRenderer {
  public:
    LiveSynthRenderer(PolyFMSynth& synth, MidiPlayer& player, MidiEventQueue& events);

    // Audio thread. Renders `frames` stereo frames into out (2 × frames floats); `now_ns` is
    // the steady-clock time of the callback. Takes the synthesizer's mutex for the buffer.
    // Allocates nothing.
    void render(int frames, float* out, std::int64_t now_ns);

    // The longest the callback waited for the synthesizer's mutex, nanoseconds (reset it from
    // any thread to measure afresh).
    std::atomic<std::int64_t> longest_lock_wait_ns{0};

  private:
    PolyFMSynth& synth_;
    MidiPlayer& player_;
    MidiEventQueue& events_;
    std::int64_t previous_ns_ = -1;  // the previous callback's time
};

// Steady-clock time in nanoseconds, the stamp's clock.
std::int64_t steady_now_ns();

}  // namespace zarvo
