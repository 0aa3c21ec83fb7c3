#include "chain/arpeggiator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/engine_random.h"

namespace zarvo {

namespace {

// Modulo whose result lies in 0 … n − 1 for any sign of a.
int wrap_index(int a, int n) {
    const int r = a % n;
    return r < 0 ? r + n : r;
}

}  // namespace

Arpeggiator::Arpeggiator(int sample_rate_, NoteOnCallback note_on, NoteOffCallback note_off)
    : sample_rate(sample_rate_),
      note_on_callback(std::move(note_on)),
      note_off_callback(std::move(note_off)) {}

void Arpeggiator::add_note(const std::string& key, double freq, double gain) {
    const bool already_held = std::any_of(held_notes.begin(), held_notes.end(),
                                          [&](const ArpNote& n) { return n.key == key; });
    if (already_held || held_notes.size() >= ARP_MAX_HELD_NOTES) return;
    const bool was_empty = held_notes.empty();
    held_notes.push_back({key, freq, gain});
    update_pattern();
    if (was_empty) {
        // The first step falls due at the very next advance.
        phase = 1.0;
        step_index = -1;
        direction = 1;
    }
}

void Arpeggiator::remove_note(const std::string& key) {
    std::erase_if(held_notes, [&](const ArpNote& n) { return n.key == key; });
    update_pattern();
    if (held_notes.empty()) stop_all();
}

void Arpeggiator::stop_all() {
    if (active_note && note_off_callback) note_off_callback(active_note->key);
    active_note.reset();
    step_index = -1;
    phase = 0.0;
}

void Arpeggiator::update_pattern() {
    // Runs on note and setting changes, never per block: the pattern keys are built here so
    // that a step only copies them.
    sorted_notes.clear();
    if (held_notes.empty()) return;
    std::vector<ArpNote> by_pitch = held_notes;
    std::stable_sort(by_pitch.begin(), by_pitch.end(),
                     [](const ArpNote& a, const ArpNote& b) { return a.freq < b.freq; });
    const int octaves = std::max(octave_range, 0);
    sorted_notes.reserve(by_pitch.size() * static_cast<std::size_t>(octaves));
    for (int o = 0; o < octaves; ++o) {
        const double factor = std::pow(2.0, o);
        for (const ArpNote& n : by_pitch) {
            sorted_notes.push_back({n.key + "_arp_" + std::to_string(o), n.freq * factor, n.gain});
        }
    }
}

void Arpeggiator::process(int num_samples) {
    if (!enabled || sorted_notes.empty()) return;
    phase += rate_hz * num_samples / sample_rate;
    // A NaN or negative rate must not leave the arpeggio waiting for ever once the rate is good.
    if (!(phase >= 0.0) || !std::isfinite(phase)) phase = 0.0;
    if (phase >= 1.0) {
        phase -= 1.0;  // at most one step per block; the remainder carries over
        trigger_next_step();
    }
}

void Arpeggiator::trigger_next_step() {
    if (active_note && note_off_callback) note_off_callback(active_note->key);
    if (sorted_notes.empty()) return;
    const int n = static_cast<int>(sorted_notes.size());

    int index;
    if (mode == "Random") {
        index = static_cast<int>(engine_random_int(0, n - 1));
    } else if (mode == "Down") {
        step_index = wrap_index(step_index + 1, n);
        index = n - 1 - step_index;
    } else if (mode == "UpDown") {
        if (n > 1) {
            if (step_index == -1) {
                step_index = 0;
                direction = 1;
            } else {
                step_index += direction;
            }
            // Turn without repeating the end notes: 0, 1, 2, 1, 0, 1, …
            if (step_index >= n) {
                step_index = n - 2;
                direction = -1;
            } else if (step_index < 0) {
                step_index = 1;
                direction = 1;
            }
        } else {
            step_index = 0;
        }
        index = step_index;
    } else {  // "Up" and any unknown mode
        step_index = wrap_index(step_index + 1, n);
        index = step_index;
    }
    index = wrap_index(index, n);

    // Assigning into an engaged optional reuses the key's storage.
    if (active_note) {
        *active_note = sorted_notes[static_cast<std::size_t>(index)];
    } else {
        active_note.emplace(sorted_notes[static_cast<std::size_t>(index)]);
    }
    if (note_on_callback) note_on_callback(active_note->key, active_note->freq);
}

}  // namespace zarvo
