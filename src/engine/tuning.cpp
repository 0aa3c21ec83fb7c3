/*
 * Translates the engine's enumerations to and from their texts, and turns a key, scale and octave
 * into frequencies. Lookups use an enumerator's position as the index, so each table must keep its
 * enumeration's order; at() throws std::out_of_range for a value cast from outside the range. The
 * reverse lookups scan the same tables and return the enumerator at the matching position.
 */
#include "engine/tuning.h"

#include <cmath>
#include <cstddef>

namespace zarvo {

namespace {

// Display texts in enumeration order: the value a front-end stores and a preset carries.
constexpr std::array<std::string_view, 12> KEY_VALUES = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};

// The position also selects the row in SCALE_INTERVALS, so a new scale needs an entry at the same
// place in both, and in ALL_SCALES.
constexpr std::array<std::string_view, 7> SCALE_VALUES = {
    "major", "minor", "pentatonic_major", "pentatonic_minor", "blues", "dorian", "mixolydian"};

constexpr std::array<std::string_view, 4> WAVE_SHAPE_VALUES = {"sine", "sawtooth", "square",
                                                               "triangle"};
constexpr std::array<std::string_view, 4> WAVE_SHAPE_NAMES = {"SINE", "SAWTOOTH", "SQUARE",
                                                              "TRIANGLE"};

}  // namespace

std::string_view key_value(MusicalKey key) {
    return KEY_VALUES.at(static_cast<std::size_t>(key));
}

// The match is exact and case-sensitive: "C#" is found, while "c#" and "Db" give nullopt.
std::optional<MusicalKey> key_from_value(std::string_view text) {
    for (std::size_t i = 0; i < KEY_VALUES.size(); ++i) {
        if (KEY_VALUES[i] == text) return ALL_KEYS[i];
    }
    return std::nullopt;
}

double key_frequency(MusicalKey key) {
    return KEY_FREQUENCIES.at(static_cast<std::size_t>(key));
}

std::string_view scale_value(ScaleType scale) {
    return SCALE_VALUES.at(static_cast<std::size_t>(scale));
}

std::optional<ScaleType> scale_from_value(std::string_view text) {
    for (std::size_t i = 0; i < SCALE_VALUES.size(); ++i) {
        if (SCALE_VALUES[i] == text) return ALL_SCALES[i];
    }
    return std::nullopt;
}

const std::vector<int>& SCALE_INTERVALS(ScaleType scale) {
    // Static, so the returned reference stays valid between calls and the vectors are built only
    // at the first one. Each row starts at 0 and stays below 12, leaving out the octave note.
    static const std::array<std::vector<int>, 7> intervals = {
        std::vector<int>{0, 2, 4, 5, 7, 9, 11},  // major
        std::vector<int>{0, 2, 3, 5, 7, 8, 10},  // minor
        std::vector<int>{0, 2, 4, 7, 9},         // pentatonic major
        std::vector<int>{0, 3, 5, 7, 10},        // pentatonic minor
        std::vector<int>{0, 3, 5, 6, 7, 10},     // blues
        std::vector<int>{0, 2, 3, 5, 7, 9, 10},  // dorian
        std::vector<int>{0, 2, 4, 5, 7, 9, 10},  // mixolydian
    };
    return intervals.at(static_cast<std::size_t>(scale));
}

// Example: A minor in octave 5 starts from 440 × 2 = 880 Hz, and its interval 3 gives 880 ×
// 2^(3/12), about 1046.5 Hz. The result holds five to seven values, depending on the scale.
std::vector<double> get_scale_frequencies(MusicalKey key, ScaleType scale_type, int octave) {
    // Powers of two are exact, so the key note of every octave keeps the table's rounded value.
    const double base = key_frequency(key) * std::pow(2.0, static_cast<double>(octave - 4));
    const std::vector<int>& intervals = SCALE_INTERVALS(scale_type);
    std::vector<double> frequencies;
    frequencies.reserve(intervals.size());
    for (int interval : intervals) {
        // Each note is computed from the base, not from the note before it, so rounding errors do
        // not build up along the scale.
        frequencies.push_back(base * std::pow(2.0, static_cast<double>(interval) / 12.0));
    }
    return frequencies;
}

std::string_view wave_shape_value(WaveShape shape) {
    return WAVE_SHAPE_VALUES.at(static_cast<std::size_t>(shape));
}

std::string_view wave_shape_name(WaveShape shape) {
    return WAVE_SHAPE_NAMES.at(static_cast<std::size_t>(shape));
}

}  // namespace zarvo
