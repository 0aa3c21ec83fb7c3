/*
 * Turns a key's index into a frequency by multiplying a base pitch by a power of two.
 */
#include "playing/note_frequency.h"

#include <cmath>

#include "engine/tuning.h"

namespace zarvo {

double scale_note_frequency(const std::vector<double>& scale_freqs, int index) {
    const int n = static_cast<int>(scale_freqs.size());
    if (n == 0) return 440.0;
    // With seven degrees, index 16 is degree 2 raised by two octaves, four times its table
    // frequency.
    const int octave_offset = index / n;
    const int degree = index % n;
    return scale_freqs[static_cast<size_t>(degree)] * std::pow(2.0, octave_offset);
}

double chromatic_note_frequency(std::string_view key_text, std::optional<int> octave, int index) {
    const auto key = key_from_value(key_text);
    double root = 440.0;
    if (key && octave) root = key_frequency(*key) * std::pow(2.0, *octave - 4);
    return root * std::pow(2.0, index / 12.0);
}

}  // namespace zarvo
