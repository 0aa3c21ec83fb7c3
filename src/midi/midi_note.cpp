/*
 * Translates channel messages into actions for the instrument and supplies the numbers that go
 * with them. midi_action picks by message kind and, for controllers, by controller number. The
 * other functions turn a note number into an identity or frequency, a velocity into a gain and a
 * wheel position into a frequency factor. Only the identity table, built once, is kept between
 * calls.
 */
#include "midi/midi_note.h"

#include <algorithm>
#include <array>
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
                    // The pedal's 0..127 range is split in half: 63 is up, 64 is down.
                    return MidiAction{Kind::sustain, 0, 0, m.data2 >= 64};
                case kResetAllControllers:
                    return MidiAction{Kind::reset, 0, 0, false};
                case kAllSoundOff:
                case kAllNotesOff:
                    return MidiAction{Kind::kill, 0, 0, false};
                default:
                    return std::nullopt;
            }
        case 0xE0:
            // Two 7-bit halves, data2 the high one: data2 64 with data1 0 gives 64 << 7 = 8192,
            // the centre.
            return MidiAction{Kind::pitch_bend, 0, 0, false, m.data2 << 7 | m.data1};
        default:
            return std::nullopt;
    }
}

std::string_view midi_note_identity_view(int note) {
    // Built once, so the audio thread names a note without making a string.
    static const std::array<std::string, 128> identities = [] {
        std::array<std::string, 128> all;
        for (int n = 0; n < 128; ++n) all[static_cast<std::size_t>(n)] = midi_note_identity(n);
        return all;
    }();
    if (note < 0 || note > 127) return {};
    return identities[static_cast<std::size_t>(note)];
}

// With a range of 2, wheel 4096 gives offset -4096, amount -0.5 and 2^(-1/12), about 0.944.
double pitch_bend_factor(int wheel, double range_semitones) {
    const int offset = std::clamp(wheel, 0, 16383) - kWheelCentre;
    // The negated comparison makes a NaN range give 1.0 too, like zero and negative ones.
    if (offset == 0 || !(range_semitones > 0.0)) return 1.0;
    // 8192 steps below the centre, 8191 above: both ends reach the whole range.
    const double amount = offset < 0 ? offset / 8192.0 : offset / 8191.0;
    return std::exp2(amount * range_semitones / 12.0);
}

std::string midi_note_identity(int note) {
    return "midi:" + std::to_string(note);
}

double midi_note_frequency(int note) {
    // Note 60 lies 9 semitones below 69: 440 * 2^(-0.75), about 261.6 Hz.
    return 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0);
}

double velocity_gain(int velocity) {
    const double v = std::clamp(velocity, 0, 127) / 127.0;
    return v * v;
}

}  // namespace zarvo
