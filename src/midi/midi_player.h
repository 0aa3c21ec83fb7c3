// Plays MIDI on the synthesizer where it arrives inside the audio path (the live stream's
// callback, a plugin's run): notes with their velocity, the sustain pedal as Hold, All Notes Off
// and All Sound Off as KILL, Reset All Controllers lifting the pedal and centring the wheel, and
// the pitch wheel. Notes take the computer keys' rules: a key already down is one note, a note
// Hold still sounds is not struck again, a release while Hold is on leaves the note sounding.
// Allocates nothing, prints nothing.
//
// Every operation runs under the synthesizer's mutex, from whichever thread holds it (the audio
// thread in its render, the user-interface thread for the Hold box and KILL).
#pragma once

#include <bitset>
#include <string_view>

#include "midi/midi_note.h"
#include "midi/midi_parser.h"

namespace zarvo {

class PolyFMSynth;

class MidiPlayer {
  public:
    explicit MidiPlayer(PolyFMSynth& synth);

    void _handle(const MidiMessage& message);

    void _note_on(int note, int velocity);
    void _note_off(int note);
    // Hold, from the pedal or anywhere else: turned off, it releases the MIDI notes whose keys
    // are up (the computer keys' notes are the dashboard's).
    void _set_hold(bool on);
    // KILL: every voice silent, the arpeggio's notes gone, every key forgotten.
    void _kill();
    void _set_wheel(int wheel);  // 0..16383

    double bend_range = 2.0;     // semitones at either end of the wheel
    bool hold = false;           // Hold as this player last set or was told
    bool notes_blocked = false;  // a preset is being applied: new notes are ignored

    // What the player did that a dashboard would show, for it to take and clear: the pedal
    // moved Hold, or a message asked for KILL.
    bool hold_changed = false;
    bool killed = false;

  private:
    bool held_by_arpeggio(std::string_view key) const;

    PolyFMSynth& synth_;
    std::bitset<128> down_;  // keys held down on the MIDI keyboard
    int wheel_ = kWheelCentre;
};

}  // namespace zarvo
