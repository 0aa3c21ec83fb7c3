// What a MIDI message asks of the instrument: a note to start or end, the sustain pedal, or
// silence. Notes from MIDI carry identities of their own ("midi:60"), so they can never be
// mistaken for a computer key's note.
#pragma once

#include <optional>
#include <string>

#include "midi/midi_parser.h"

namespace zarvo {

struct MidiAction {
    enum class Kind {
        note_on,   // `note` with `velocity` 1..127
        note_off,  // `note`
        sustain,   // `pedal_down`
        kill,      // all notes off / all sound off: the dashboard's KILL
    };
    Kind kind = Kind::note_on;
    int note = 0;
    int velocity = 0;
    bool pedal_down = false;
    friend bool operator==(const MidiAction&, const MidiAction&) = default;
};

// Messages on every channel play (omni); messages the instrument has no use for give nothing.
std::optional<MidiAction> midi_action(const MidiMessage& message);

std::string midi_note_identity(int note);  // "midi:<note>"
double midi_note_frequency(int note);      // equal temperament, note 69 = 440 Hz
// Loudness of a note struck with `velocity`: (velocity / 127)², exactly 1.0 at 127, the loudness
// of every computer-keyboard note.
double velocity_gain(int velocity);

}  // namespace zarvo
