#include "midi/midi_note.h"

#include <algorithm>
#include <cmath>

namespace zarvo {

namespace {

constexpr int kSustainPedal = 64;
constexpr int kAllSoundOff = 120;
constexpr int kResetAllControllers = 121;
constexpr int kAllNotesOff = 123;

}  // namespace

std::optional<MidiAction> midi_action(const MidiMessage& m) {
    using Kind = MidiAction::Kind;
    switch (m.kind()) {
        case 0x90:
            // Velocity 0 is the common running-status shorthand for a release.
            if (m.data2 > 0) return MidiAction{Kind::note_on, m.data1, m.data2, false};
            return MidiAction{Kind::note_off, m.data1, 0, false};
        case 0x80:
            return MidiAction{Kind::note_off, m.data1, 0, false};
        case 0xB0:
            switch (m.data1) {
                case kSustainPedal:
                    return MidiAction{Kind::sustain, 0, 0, m.data2 >= 64};
                // Resetting the controllers lifts the pedal.
                case kResetAllControllers:
                    return MidiAction{Kind::sustain, 0, 0, false};
                case kAllSoundOff:
                case kAllNotesOff:
                    return MidiAction{Kind::kill, 0, 0, false};
                default:
                    return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

std::string midi_note_identity(int note) {
    return "midi:" + std::to_string(note);
}

double midi_note_frequency(int note) {
    return 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0);
}

double velocity_gain(int velocity) {
    const double v = std::clamp(velocity, 0, 127) / 127.0;
    return v * v;
}

}  // namespace zarvo
