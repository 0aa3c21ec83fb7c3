// Note index → frequency, as the keyboard plays it: a degree of the scale table, or a semitone
// above the key's root.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zarvo {

// Degree (index mod n) of the scale table, raised by whole octaves (index div n); 440 Hz while
// the table is empty.
double scale_note_frequency(const std::vector<double>& scale_freqs, int index);

// Semitone `index` above the root of key `key_text` in `octave` (4 = the table octave). A key
// text that names no key, or an octave that cannot be read, falls back to a 440 Hz root.
double chromatic_note_frequency(std::string_view key_text, std::optional<int> octave, int index);

}  // namespace zarvo
