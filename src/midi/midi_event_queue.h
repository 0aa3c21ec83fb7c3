// MIDI messages on their way from the MIDI system's thread to the audio callback, each stamped
// with the moment its bytes arrived: a lock-free ring for one producer and one consumer that
// never allocates after construction. When the ring is nearly full, new notes are dropped first,
// so releases, the pedal and All Notes Off still find room.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/midi_parser.h"

namespace zarvo {

struct StampedMidi {
    std::int64_t arrived_ns = 0;  // steady-clock time the bytes arrived, nanoseconds
    MidiMessage message;
};

class MidiEventQueue {
  public:
    static constexpr std::size_t kCapacity = 4096;        // messages waiting at most
    static constexpr std::size_t kReservedForRest = 256;  // kept free of note-ons

    MidiEventQueue();

    // Producer thread. False (and counted in `dropped`) when there is no room for it.
    bool push(const StampedMidi& event);
    // Consumer thread: the oldest waiting message, if any, and taking it.
    bool peek(StampedMidi& event) const;
    void pop();

    std::atomic<std::uint64_t> dropped{0};

  private:
    std::unique_ptr<StampedMidi[]> ring_;
    std::atomic<std::size_t> head_{0};  // messages pushed, written by the producer
    std::atomic<std::size_t> tail_{0};  // messages taken, written by the consumer
};

}  // namespace zarvo
