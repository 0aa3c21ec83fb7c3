/*
 * Applies MIDI messages to the synthesizer and remembers which MIDI keys are down. _handle sorts
 * messages through midi_action and calls the matching operation; a pedal change or a KILL message
 * also raises a flag for the dashboard. The key state and Hold together decide when a note ends:
 * at its release or, under Hold, when Hold is turned off.
 */
#include "midi/midi_player.h"

#include "chain/poly_fm_synth.h"

namespace zarvo {

MidiPlayer::MidiPlayer(PolyFMSynth& synth) : synth_(synth) {}

bool MidiPlayer::held_by_arpeggio(std::string_view key) const {
    if (!synth_.arpeggiator.enabled) return false;
    for (const ArpNote& note : synth_.arpeggiator.held_notes) {
        if (note.key == key) return true;
    }
    return false;
}

void MidiPlayer::_handle(const MidiMessage& message) {
    const auto action = midi_action(message);
    if (!action) return;
    switch (action->kind) {
        case MidiAction::Kind::note_on:
            _note_on(action->note, action->velocity);
            break;
        case MidiAction::Kind::note_off:
            _note_off(action->note);
            break;
        case MidiAction::Kind::sustain:
            // Compared first, so a repeated pedal message neither walks the notes again nor raises
            // hold_changed.
            if (hold != action->pedal_down) {
                _set_hold(action->pedal_down);
                hold_changed = true;
            }
            break;
        case MidiAction::Kind::kill:
            _kill();
            killed = true;
            break;
        case MidiAction::Kind::reset:
            if (hold) {
                _set_hold(false);
                hold_changed = true;
            }
            _set_wheel(kWheelCentre);
            break;
        case MidiAction::Kind::pitch_bend:
            _set_wheel(action->wheel);
            break;
    }
}

void MidiPlayer::_note_on(int note, int velocity) {
    // A note refused because notes are blocked never enters down_, so its later release is ignored
    // as well.
    if (note < 0 || note > 127 || notes_blocked || down_.test(static_cast<std::size_t>(note)))
        return;
    // Marked before the test for a sounding voice: a key struck again under Hold counts as down,
    // so turning Hold off does not release it.
    down_.set(static_cast<std::size_t>(note));
    const std::string_view key = midi_note_identity_view(note);
    // A note that still sounds (under Hold) is not struck again.
    if (synth_.active_voices.contains(key)) return;
    synth_._route_note_on(key, midi_note_frequency(note), velocity_gain(velocity));
}

void MidiPlayer::_note_off(int note) {
    if (note < 0 || note > 127 || !down_.test(static_cast<std::size_t>(note))) return;
    down_.reset(static_cast<std::size_t>(note));
    if (!hold) synth_._route_note_off(midi_note_identity_view(note));
}

void MidiPlayer::_set_hold(bool on) {
    hold = on;
    if (on) return;
    // Every MIDI note whose key is up was sounding only for Hold (ending a note that is not
    // sounding changes nothing).
    for (int note = 0; note < 128; ++note) {
        if (down_.test(static_cast<std::size_t>(note))) continue;
        const std::string_view key = midi_note_identity_view(note);
        // A key can be among the arpeggio's held notes without a voice of its own; the second test
        // releases those too.
        if (synth_.active_voices.contains(key) || held_by_arpeggio(key)) {
            synth_._route_note_off(key);
        }
    }
}

void MidiPlayer::_kill() {
    synth_._panic();  // the arpeggio's keys go too
    // Keys still pressed are forgotten, so their later releases do nothing. Hold itself stays as
    // it was.
    down_.reset();
}

void MidiPlayer::_set_wheel(int wheel) {
    wheel_ = wheel;
    synth_._set_pitch_bend(pitch_bend_factor(wheel_, bend_range));
}

}  // namespace zarvo
