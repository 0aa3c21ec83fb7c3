// Plays the instrument from MIDI messages on the user-interface thread: notes take the same path
// as the computer keys (with their velocity), the sustain pedal works the Hold switch, All Notes
// Off / All Sound Off act like the KILL button, the pitch wheel bends every voice and Reset All
// Controllers lifts the pedal and centres the wheel. Free of any GUI toolkit.
#pragma once

#include <functional>

#include "midi/midi_parser.h"

namespace zarvo {

class KeyboardPerformance;

class MidiPerformance {
  public:
    // `kill` is the dashboard's panic.
    MidiPerformance(KeyboardPerformance& keyboard, std::function<void()> kill);

    // User-interface thread only.
    void handle(const MidiMessage& message);

    double bend_range = 2.0;  // semitones at either end of the pitch wheel

  private:
    void set_sustain(bool pedal_down);

    KeyboardPerformance& keyboard_;
    std::function<void()> kill_;
};

}  // namespace zarvo
