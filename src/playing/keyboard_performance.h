// The computer keyboard as the instrument's keyboard: key presses and releases become notes of
// the synthesizer, in scale mode as degrees of the chosen key and scale, in chromatic mode as
// semitones above the key's root. Also the hold switch, octave steps, key and scale choices and
// the glide. Free of any GUI toolkit: the dashboard feeds it key-symbol names.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tuning.h"

namespace zarvo {

class MidiPlayer;
class ParameterSet;
class PolyFMSynth;

// Everything here runs on the user-interface thread.
class KeyboardPerformance {
  public:
    // `loading` and `block_updates` are the dashboard's guard flags: while either is set (a preset
    // is being applied) key presses are ignored; releases still end their notes.
    // Listens to the `hold` parameter (when the set has one): whoever switches it off (the box,
    // the sustain pedal, a preset load), what only Hold was keeping is let go.
    KeyboardPerformance(PolyFMSynth& synth, ParameterSet& vars, const bool& loading,
                        const bool& block_updates);
    ~KeyboardPerformance();
    KeyboardPerformance(const KeyboardPerformance&) = delete;
    KeyboardPerformance& operator=(const KeyboardPerformance&) = delete;

    // Key events by key-symbol name, any case ("Z" and "z" are the same key).
    void on_key_press(std::string_view key_name);
    void on_key_release(std::string_view key_name);
    // A note from another source, the MIDI input: `name` is a note identity that no computer key
    // has ("midi:60"), `gain` its loudness. It takes the key-press path (guard flags, keys down,
    // hold, arpeggiator, glide, take-over).
    void press_note(const std::string& name, double frequency, double gain);
    // Its release, as a key release, except that it is honoured while a preset is applied: a
    // lost MIDI release would leave the note sounding with no key to press again.
    void release_note(const std::string& name);
    // Lets go of every computer key that is down, as if each had been released (hold still
    // applies), whatever the guard flags say: the releases would otherwise never arrive.
    void release_all_keys();

    void update_music_scale();  // scale_freqs from current_key, current_scale, octave
    void update_key(std::string_view val);
    // Takes current_scale and octave over from the `scale` and `octave` parameters (each only
    // when it can be read, the scale only when it names one), then rebuilds the scale table.
    void update_scale();
    void shift_octave(int delta);
    void toggle_hold();
    void update_legato();
    // Takes current_key, current_scale and octave over from the `key`, `scale` and `octave`
    // parameters (each only when it can be read), then rebuilds the scale table: start-up and
    // preset loads call this so scale mode plays the loaded key at once.
    void sync_scale_from_parameters();

    // The frequency a key of note index `index` plays now (scale or chromatic mode).
    double note_frequency(int index);

    PolyFMSynth& synth;
    ParameterSet& vars;
    const bool& loading;
    const bool& block_updates;

    std::set<std::string> pressed_keys;  // note identities whose keys are down
    // The live stream's MIDI player, which keeps the MIDI keys and plays their notes inside the
    // audio callback; Hold reaches it from here. Null with the queued stream.
    MidiPlayer* live_midi = nullptr;
    std::vector<double> scale_freqs;  // Hz, one per scale degree, ascending
    MusicalKey current_key = MusicalKey::C;
    ScaleType current_scale = ScaleType::MINOR;
    int octave = 4;  // octave of the scale table (4 = the tuning table's octave)

  private:
    // The note is down from now on; it starts unless it still sounds (under hold).
    void start_pressed_note(const std::string& name, double frequency, double gain);
    void on_hold_written();

    bool hold_was_on_ = false;  // `hold` as last written, to see it go off
    std::uint64_t hold_listener_ = 0;
};

}  // namespace zarvo
