#include "playing/midi_performance.h"

#include <exception>

#include "chain/poly_fm_synth.h"
#include "midi/midi_note.h"
#include "params/parameter_set.h"
#include "playing/keyboard_performance.h"

namespace zarvo {

MidiPerformance::MidiPerformance(KeyboardPerformance& keyboard, std::function<void()> kill)
    : keyboard_(keyboard), kill_(std::move(kill)) {}

void MidiPerformance::handle(const MidiMessage& message) {
    const auto action = midi_action(message);
    if (!action) return;
    switch (action->kind) {
        case MidiAction::Kind::note_on:
            keyboard_.press_note(midi_note_identity(action->note),
                                 midi_note_frequency(action->note),
                                 velocity_gain(action->velocity));
            break;
        case MidiAction::Kind::note_off:
            keyboard_.release_note(midi_note_identity(action->note));
            break;
        case MidiAction::Kind::sustain:
            set_sustain(action->pedal_down);
            break;
        case MidiAction::Kind::kill:
            if (kill_) kill_();
            break;
        case MidiAction::Kind::reset:
            set_sustain(false);
            keyboard_.synth.set_pitch_bend(1.0);
            break;
        case MidiAction::Kind::pitch_bend:
            keyboard_.synth.set_pitch_bend(pitch_bend_factor(action->wheel, bend_range));
            break;
    }
}

void MidiPerformance::set_sustain(bool pedal_down) {
    // A pedal sends a stream of positions; only a crossing of the half-way point switches Hold,
    // written through the parameter so the Hold box follows (and the keyboard, listening to it,
    // lets go of what Hold kept when it goes off).
    try {
        Parameter& hold = keyboard_.vars.at("hold");
        if (hold.get_bool() == pedal_down) return;
        hold.set(pedal_down);
    } catch (const std::exception&) {
    }
}

}  // namespace zarvo
