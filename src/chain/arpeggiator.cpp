#include "chain/arpeggiator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/engine_random.h"

namespace zarvo {

namespace {

constexpr std::size_t kPatternOctavesMax = 5;  // the octave list's largest choice
constexpr std::size_t kKeyReserve = 32;        // characters reserved per pattern key

// Appends a non-negative number's decimal digits.
void append_number(std::string& text, int number) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && n < 12);
    while (n > 0) text.push_back(digits[--n]);
}

// Modulo whose result lies in 0 … n − 1 for any sign of a.
int wrap_index(int a, int n) {
    const int r = a % n;
    return r < 0 ? r + n : r;
}

}  // namespace

Arpeggiator::Arpeggiator(int sample_rate_, NoteOnCallback note_on, NoteOffCallback note_off)
    : sample_rate(sample_rate_),
      note_on_callback(std::move(note_on)),
      note_off_callback(std::move(note_off)) {
    held_notes.reserve(ARP_MAX_HELD_NOTES);
    order_.reserve(ARP_MAX_HELD_NOTES);
    // A typical pattern's worth of entries with room for long keys (a MIDI note's keys fit in
    // a string's own storage anyway).
    constexpr std::size_t kReservedEntries = 64;
    sorted_notes.reserve(ARP_MAX_HELD_NOTES * kPatternOctavesMax);
    spare_entries_.reserve(ARP_MAX_HELD_NOTES * kPatternOctavesMax);
    spare_entries_.resize(kReservedEntries);
    for (auto& entry : spare_entries_) entry.key.reserve(kKeyReserve);
    spare_active_.key.reserve(kKeyReserve);
}

void Arpeggiator::add_note(std::string_view key, double freq, double gain) {
    const bool already_held = std::any_of(held_notes.begin(), held_notes.end(),
                                          [&](const ArpNote& n) { return n.key == key; });
    if (already_held || held_notes.size() >= ARP_MAX_HELD_NOTES) return;
    const bool was_empty = held_notes.empty();
    held_notes.push_back({std::string(key), freq, gain});
    update_pattern();
    if (was_empty) {
        // The first step falls due at the very next advance.
        phase = 1.0;
        step_index = -1;
        direction = 1;
    }
}

void Arpeggiator::remove_note(std::string_view key) {
    std::erase_if(held_notes, [&](const ArpNote& n) { return n.key == key; });
    update_pattern();
    if (held_notes.empty()) stop_all();
}

void Arpeggiator::stop_all() {
    if (active_note && note_off_callback) note_off_callback(active_note->key);
    if (active_note) {
        spare_active_ = std::move(*active_note);  // keeps its key storage for the next step
        active_note.reset();
    }
    step_index = -1;
    phase = 0.0;
}

void Arpeggiator::update_pattern() {
    // Runs on note and setting changes, never per block: the pattern keys are built here so
    // that a step only copies them. Entries leave for the spares and come back from them, so
    // their key storage is reused rather than freed and allocated again.
    while (!sorted_notes.empty()) {
        spare_entries_.push_back(std::move(sorted_notes.back()));
        sorted_notes.pop_back();
    }
    if (held_notes.empty()) return;
    // By pitch, ascending; equal pitches keep the order they were added in (an insertion sort:
    // stable, in place, and at most ARP_MAX_HELD_NOTES entries).
    order_.clear();
    for (std::size_t i = 0; i < held_notes.size(); ++i) {
        std::size_t j = order_.size();
        order_.push_back(i);
        for (; j > 0 && held_notes[order_[j - 1]].freq > held_notes[i].freq; --j) {
            order_[j] = order_[j - 1];
        }
        order_[j] = i;
    }
    const int octaves = std::max(octave_range, 0);
    for (int o = 0; o < octaves; ++o) {
        const double factor = std::pow(2.0, o);
        for (const std::size_t i : order_) {
            const ArpNote& n = held_notes[i];
            if (spare_entries_.empty()) spare_entries_.emplace_back();
            sorted_notes.push_back(std::move(spare_entries_.back()));
            spare_entries_.pop_back();
            ArpNote& entry = sorted_notes.back();
            entry.key.assign(n.key).append("_arp_");
            append_number(entry.key, o);
            entry.freq = n.freq * factor;
            entry.gain = n.gain;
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

    // Assigning into an engaged optional reuses the key's storage; a new one takes the spare's.
    if (!active_note) active_note.emplace(std::move(spare_active_));
    *active_note = sorted_notes[static_cast<std::size_t>(index)];
    if (note_on_callback) note_on_callback(active_note->key, active_note->freq);
}

}  // namespace zarvo
