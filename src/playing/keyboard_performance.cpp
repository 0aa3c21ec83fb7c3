#include "playing/keyboard_performance.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>

#include "chain/poly_fm_synth.h"
#include "midi/midi_player.h"
#include "params/parameter_set.h"
#include "playing/key_map.h"
#include "playing/note_frequency.h"

namespace zarvo {

namespace {

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A boolean parameter read with a fallback for a value no boolean reads from.
bool read_flag(const ParameterSet& vars, std::string_view name, bool fallback) {
    try {
        return vars.at(name).get_bool();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

KeyboardPerformance::KeyboardPerformance(PolyFMSynth& synth_, ParameterSet& vars_,
                                         const bool& loading_, const bool& block_updates_)
    : synth(synth_), vars(vars_), loading(loading_), block_updates(block_updates_) {
    if (Parameter* hold = vars.find("hold")) {
        hold_was_on_ = read_flag(vars, "hold", false);
        hold_listener_ = hold->add_listener([this] { on_hold_written(); });
    }
}

KeyboardPerformance::~KeyboardPerformance() {
    if (Parameter* hold = vars.find("hold")) hold->remove_listener(hold_listener_);
}

void KeyboardPerformance::on_hold_written() {
    const bool on = read_flag(vars, "hold", false);
    const bool changed = hold_was_on_ != on;
    hold_was_on_ = on;
    // Off: what only Hold kept is let go; either way the live stream's MIDI player follows.
    if (changed) toggle_hold();
}

double KeyboardPerformance::note_frequency(int index) {
    if (read_flag(vars, "use_scale", true)) {
        if (scale_freqs.empty()) update_music_scale();
        return scale_note_frequency(scale_freqs, index);
    }
    std::string key_text;
    std::optional<int> param_octave;
    try {
        key_text = vars.at("key").get_string();
        param_octave = static_cast<int>(vars.at("octave").get_int());
    } catch (const std::exception&) {
        param_octave.reset();  // falls back to the 440 Hz root
    }
    return chromatic_note_frequency(key_text, param_octave, index);
}

void KeyboardPerformance::on_key_press(std::string_view key_name) {
    if (loading || block_updates) return;
    const std::string name = lower_case(key_name);
    const auto index = note_index(name);
    // A key already down is the system's key repeat: one press, one note.
    if (!index || pressed_keys.contains(name)) return;
    start_pressed_note(name, note_frequency(*index), 1.0);
}

void KeyboardPerformance::press_note(const std::string& name, double frequency, double gain) {
    if (loading || block_updates || pressed_keys.contains(name)) return;
    start_pressed_note(name, frequency, gain);
}

void KeyboardPerformance::start_pressed_note(const std::string& name, double frequency,
                                             double gain) {
    pressed_keys.insert(name);
    bool sounding = false;
    {
        std::lock_guard lock(synth.mutex);
        sounding = synth.active_voices.contains(name);
    }
    // A note that still sounds (under hold) is not started again.
    if (!sounding) synth.trigger_note(name, frequency, gain);
}

void KeyboardPerformance::on_key_release(std::string_view key_name) {
    // Releases pass even during a preset load: a note whose release were dropped would hang.
    release_note(lower_case(key_name));
}

void KeyboardPerformance::release_note(const std::string& name) {
    if (pressed_keys.erase(name) == 0) return;
    if (!read_flag(vars, "hold", false)) synth.release_note(name);
}

void KeyboardPerformance::release_all_keys() {
    // Only computer keys: a MIDI keyboard's keys stay down whatever the window's focus does.
    std::vector<std::string> released;
    for (auto it = pressed_keys.begin(); it != pressed_keys.end();) {
        if (note_index(*it)) {
            released.push_back(*it);
            it = pressed_keys.erase(it);
        } else {
            ++it;
        }
    }
    if (read_flag(vars, "hold", false)) return;
    for (const auto& name : released) synth.release_note(name);
}

void KeyboardPerformance::update_music_scale() {
    scale_freqs = get_scale_frequencies(current_key, current_scale, octave);
}

void KeyboardPerformance::update_key(std::string_view val) {
    if (const auto key = key_from_value(val)) {
        current_key = *key;
        update_music_scale();
    }
}

void KeyboardPerformance::update_scale() {
    try {
        if (const auto scale = scale_from_value(vars.at("scale").get_string()))
            current_scale = *scale;
    } catch (const std::exception&) {
    }
    try {
        octave = static_cast<int>(vars.at("octave").get_int());
    } catch (const std::exception&) {
    }
    update_music_scale();
}

void KeyboardPerformance::shift_octave(int delta) {
    try {
        Parameter& param = vars.at("octave");
        const long long current = param.get_int();
        const long long next = std::clamp(current + delta, 0LL, 8LL);
        if (next == current) return;
        param.set(next);
        octave = static_cast<int>(next);
        update_music_scale();
    } catch (const std::exception& e) {
        std::cout << "Octave Shift Error: " << e.what() << std::endl;
    }
}

void KeyboardPerformance::toggle_hold() {
    const bool hold = read_flag(vars, "hold", false);
    if (live_midi) {
        // The live stream's MIDI notes are its player's: it lets go of those whose keys are up.
        std::lock_guard lock(synth.mutex);
        live_midi->_set_hold(hold);
    }
    if (hold) return;  // turned on: releases stop nothing from now on
    // Turned off: let go of every sounding note and every arpeggiated key whose key is up.
    std::vector<std::string> candidates;
    {
        std::lock_guard lock(synth.mutex);
        for (const auto& [key, voice] : synth.active_voices) candidates.push_back(key);
        if (synth.arpeggiator.enabled) {
            for (const auto& note : synth.arpeggiator.held_notes) candidates.push_back(note.key);
        }
    }
    for (const auto& key : candidates) {
        if (live_midi && key.starts_with("midi:")) continue;
        if (!pressed_keys.contains(key)) synth.release_note(key);
    }
}

void KeyboardPerformance::update_legato() {
    try {
        synth.set_glide_time(vars.at("legato_glide").get_double());
    } catch (const std::exception&) {
    }
}

void KeyboardPerformance::sync_scale_from_parameters() {
    try {
        if (const auto key = key_from_value(vars.at("key").get_string())) current_key = *key;
    } catch (const std::exception&) {
    }
    update_scale();
}

}  // namespace zarvo
