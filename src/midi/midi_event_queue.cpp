/*
 * A lock-free ring for one producer and one consumer: only push() stores head_, only pop() stores
 * tail_. Neither counter wraps at the capacity, so their difference is the number waiting and
 * equal values mean empty.
 */
#include "midi/midi_event_queue.h"

namespace zarvo {

MidiEventQueue::MidiEventQueue() : ring_(std::make_unique<StampedMidi[]>(kCapacity)) {}

bool MidiEventQueue::push(const StampedMidi& event) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t waiting = head - tail_.load(std::memory_order_acquire);
    // A note-on with velocity 0 means note-off, so it may use the reserved slots. With kCapacity -
    // kReservedForRest events waiting, a real note-on is refused while a note-off still goes in.
    const bool note_on = event.message.kind() == 0x90 && event.message.data2 > 0;
    const std::size_t room = note_on ? kCapacity - kReservedForRest : kCapacity;
    if (waiting >= room) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[head % kCapacity] = event;
    // Release makes the slot written above visible to a consumer that loads head_ with acquire.
    head_.store(head + 1, std::memory_order_release);
    return true;
}

bool MidiEventQueue::peek(StampedMidi& event) const {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    event = ring_[tail % kCapacity];
    return true;
}

void MidiEventQueue::pop() {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail != head_.load(std::memory_order_acquire)) {
        tail_.store(tail + 1, std::memory_order_release);
    }
}

}  // namespace zarvo
