// MIDI played inside the live callback: each message lands at the frame of its arrival, one
// buffer later; a full queue keeps room for releases.
#include "midi/live_synth_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "chain/poly_fm_synth.h"

namespace zarvo {
namespace {

constexpr std::int64_t kMs = 1000000;  // nanoseconds

struct Live {
    PolyFMSynth synth{44100, 6, false};
    MidiPlayer player{synth};
    MidiEventQueue queue;
    LiveSynthRenderer renderer{synth, player, queue};

    std::vector<float> buffer(int frames, std::int64_t now) {
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        renderer.render(frames, out.data(), now);
        return out;
    }
};

TEST(LiveSynthRenderer, AMessageLandsOnTheFrameOfItsArrivalOneBufferLater) {
    const std::int64_t t0 = 5000 * kMs;
    Live live;
    live.buffer(256, t0);
    // Arrived 1 ms after the previous callback: frame 44 of this one.
    live.queue.push({t0 + kMs, {0x90, 69, 127}});
    live.queue.push({t0 + 4 * kMs, {0x90, 72, 127}});  // arrives after this callback: the next
    const std::vector<float> heard = live.buffer(256, t0 + 3 * kMs);

    PolyFMSynth reference(44100, 6, false);
    std::vector<float> expected(2 * 512);
    reference.render(256, expected.data());
    reference.render(44, expected.data());
    {
        std::lock_guard lock(reference.mutex);
        reference._route_note_on("midi:69", midi_note_frequency(69), 1.0);
    }
    reference.render(212, expected.data() + 2 * 44);
    expected.resize(2 * 256);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(live.synth.active_voices.contains("midi:69"));
    EXPECT_FALSE(live.synth.active_voices.contains("midi:72"));
    live.buffer(256, t0 + 6 * kMs);
    EXPECT_TRUE(live.synth.active_voices.contains("midi:72"));
}

TEST(LiveSynthRenderer, LateMessagesPlayAtTheFirstFrameInTheirOrder) {
    const std::int64_t t0 = 5000 * kMs;
    Live live;
    live.queue.push({t0 - 50 * kMs, {0x90, 60, 100}});  // before the first callback
    live.queue.push({t0 - 40 * kMs, {0x80, 60, 0}});
    live.queue.push({t0 - 30 * kMs, {0x90, 62, 100}});
    live.buffer(128, t0);
    EXPECT_FALSE(live.synth.active_voices.contains("midi:60"));
    EXPECT_TRUE(live.synth.active_voices.contains("midi:62"));
    // A message stamped far past the buffer's end (a stalled callback) plays at its last frame.
    live.queue.push({t0 + 100 * kMs, {0x80, 62, 0}});
    live.buffer(128, t0 + 200 * kMs);
    EXPECT_FALSE(live.synth.active_voices.contains("midi:62"));
}

TEST(MidiEventQueue, AFullQueueDropsNewNotesFirstAndKeepsRoomForReleases) {
    MidiEventQueue queue;
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < MidiEventQueue::kCapacity; ++i)
        accepted += queue.push({0, {0x90, 60, 100}});
    EXPECT_EQ(accepted, MidiEventQueue::kCapacity - MidiEventQueue::kReservedForRest);
    for (std::size_t i = 0; i < MidiEventQueue::kReservedForRest; ++i)
        EXPECT_TRUE(queue.push({0, {0x80, 60, 0}}));
    EXPECT_FALSE(queue.push({0, {0xB0, 123, 0}}));
    EXPECT_EQ(queue.dropped.load(), MidiEventQueue::kReservedForRest + 1);
    StampedMidi e;
    std::size_t taken = 0;
    while (queue.peek(e)) {
        queue.pop();
        ++taken;
    }
    EXPECT_EQ(taken, MidiEventQueue::kCapacity);
    EXPECT_TRUE(queue.push({0, {0x90, 60, 100}}));
}

}  // namespace
}  // namespace zarvo
