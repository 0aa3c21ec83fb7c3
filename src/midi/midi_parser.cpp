#include "midi/midi_parser.h"

namespace zarvo {

namespace {

int data_bytes_of(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;  // program change, channel pressure
}

}  // namespace

std::optional<MidiMessage> MidiByteParser::feed(std::uint8_t byte) {
    if (byte >= 0xF8) return std::nullopt;  // real-time: may sit anywhere, changes nothing
    if (byte >= 0x80) {
        data_count_ = 0;
        in_sysex_ = byte == 0xF0;
        // System common and SysEx cancel running status; their data bytes then fall away as
        // bytes without a status.
        running_status_ = byte < 0xF0 ? byte : 0;
        return std::nullopt;
    }
    if (in_sysex_ || running_status_ == 0) return std::nullopt;
    const int needed = data_bytes_of(running_status_);
    data_[data_count_++] = byte;
    if (data_count_ < needed) return std::nullopt;
    data_count_ = 0;  // running status stays: the next data bytes start a message of this kind
    return MidiMessage{running_status_, data_[0], needed == 2 ? data_[1] : std::uint8_t{0}};
}

void MidiByteParser::reset() {
    running_status_ = 0;
    data_count_ = 0;
    in_sysex_ = false;
}

}  // namespace zarvo
