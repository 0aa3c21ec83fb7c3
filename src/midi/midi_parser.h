// Turns a stream of MIDI bytes into complete channel messages. Keeps running status, lets
// real-time bytes (clock, start, stop, active sensing...) pass through the middle of a message
// without disturbing it, skips System Exclusive and system common messages, and drops data bytes
// that belong to no status (garbage, or the tail of a message whose start was lost).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zarvo {

// A channel voice message: status 0x80..0xEF (kind in the high nibble, channel 0..15 in the low
// nibble), one or two data bytes 0..127 (data2 is 0 for program change and channel pressure).
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    std::uint8_t kind() const { return status & 0xF0; }
    int channel() const { return status & 0x0F; }
    friend bool operator==(const MidiMessage&, const MidiMessage&) = default;
};

// One parser per input stream; state carries across calls, so a message split over two
// deliveries, or running status across them, still comes out whole.
class MidiByteParser {
  public:
    // The message this byte completes, if any.
    std::optional<MidiMessage> feed(std::uint8_t byte);

    template <class OnMessage>
    void feed(std::span<const std::uint8_t> bytes, OnMessage&& on_message) {
        for (const std::uint8_t b : bytes)
            if (const auto message = feed(b)) on_message(*message);
    }

    void reset();

  private:
    std::uint8_t running_status_ = 0;  // 0: none, data bytes are dropped
    std::uint8_t data_[2] = {0, 0};
    int data_count_ = 0;
    bool in_sysex_ = false;
};

}  // namespace zarvo
