// Turns the held keys into a repeating sequence of single notes, one step per rate period,
// each step starting on a block boundary. Steps end and start notes through two callbacks that
// the synthesizer binds to its internal note operations.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// Held keys an arpeggio takes at most: more than any keyboard and MIDI input can hold down
// together. Each new key rebuilds the pattern, so the cap keeps a flood of note-ons (a score
// with thousands in one block) from costing quadratic time; keys beyond it are not added.
inline constexpr std::size_t ARP_MAX_HELD_NOTES = 256;

struct ArpNote {
    std::string key;    // note identity (held notes) or pattern key "<key>_arp_<octave index>"
    double freq;        // Hz
    double gain = 1.0;  // loudness from the key's velocity; 1.0 for the computer keyboard
};

// No lock of its own: every operation runs under the synthesizer mutex (add_note/remove_note
// from the user-interface thread, process and the callbacks from the audio thread's render).
class Arpeggiator {
  public:
    using NoteOnCallback = std::function<void(const std::string&, double)>;
    using NoteOffCallback = std::function<void(const std::string&)>;

    explicit Arpeggiator(int sample_rate = 44100, NoteOnCallback note_on = {},
                         NoteOffCallback note_off = {});

    int sample_rate;                     // Hz
    bool enabled = false;                // switched only through the synthesizer
    double rate_hz = 5.0;                // steps per second
    std::string mode = "Up";             // "Up", "Down", "UpDown" or "Random"
    int octave_range = 1;                // octaves the pattern spans
    std::vector<ArpNote> held_notes;     // held keys in the order added, no key twice
    std::vector<ArpNote> sorted_notes;   // the pattern, rebuilt from held_notes
    std::optional<ArpNote> active_note;  // the arpeggio note started last
    double phase = 0.0;                  // progress toward the next step, in steps
    int step_index = -1;                 // position in the pattern; −1: no step played yet
    int direction = 1;                   // +1 or −1, travel of "UpDown"
    NoteOnCallback note_on_callback;
    NoteOffCallback note_off_callback;

    // Ignored once ARP_MAX_HELD_NOTES are held.
    void add_note(std::string_view key, double freq, double gain = 1.0);
    void remove_note(std::string_view key);
    void stop_all();
    void update_pattern();
    void process(int num_samples);  // advance by one block of num_samples frames
    void trigger_next_step();

  private:
    // The note path allocates nothing once running (MIDI notes reach it on the audio thread):
    // pattern entries and the active note take their key storage from these spares, reserved
    // up front, and hand it back when they go.
    std::vector<ArpNote> spare_entries_;  // pattern entries not in use, keys reserved
    ArpNote spare_active_;                // the active note's storage while none sounds
    std::vector<std::size_t> order_;      // held notes by pitch, for the pattern rebuild
};

}  // namespace zarvo
