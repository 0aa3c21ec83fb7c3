// What a MIDI message asks of the instrument: a note to start or end, the sustain pedal, the
// pitch wheel, or silence. Notes from MIDI carry identities of their own ("midi:60"), so they can
// never be mistaken for a computer key's note.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "midi/midi_parser.h"

namespace zarvo {

struct MidiAction {
    enum class Kind {
        note_on,     // `note` with `velocity` 1..127
        note_off,    // `note`
        sustain,     // `pedal_down`
        kill,        // all notes off / all sound off: the dashboard's KILL
        reset,       // reset all controllers: the pedal lifts and the wheel returns to its centre
        pitch_bend,  // `wheel` 0..16383, kWheelCentre in the middle
    };
    Kind kind = Kind::note_on;
    int note = 0;
    int velocity = 0;
    bool pedal_down = false;
    int wheel = 0;
    friend bool operator==(const MidiAction&, const MidiAction&) = default;
};

// Messages on every channel play (omni); messages the instrument has no use for give nothing.
std::optional<MidiAction> midi_action(const MidiMessage& message);

std::string midi_note_identity(int note);  // "midi:<note>"
// The same identity without building a string (note 0..127; others give "").
std::string_view midi_note_identity_view(int note);
double midi_note_frequency(int note);  // equal temperament, note 69 = 440 Hz
// Loudness of a note struck with `velocity`: (velocity / 127)², exactly 1.0 at 127, the loudness
// of every computer-keyboard note.
double velocity_gain(int velocity);

inline constexpr int kWheelCentre = 8192;  // the pitch wheel at rest
// The frequency factor of pitch-wheel position `wheel` (0..16383) for a wheel that bends
// `range_semitones` at either end: exactly 1 at the centre, exactly the range at both ends.
double pitch_bend_factor(int wheel, double range_semitones);

}  // namespace zarvo
