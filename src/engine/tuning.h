// The engine's shared vocabulary: keys, scales, basic wave shapes, algorithm and modulation-target
// numbers. Nothing here changes at run time.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace zarvo {

// The twelve pitch classes; the display text ("C#") is what the `key` parameter stores.
enum class MusicalKey { C, C_SHARP, D, D_SHARP, E, F, F_SHARP, G, G_SHARP, A, A_SHARP, B };

inline constexpr std::array<MusicalKey, 12> ALL_KEYS = {
    MusicalKey::C,       MusicalKey::C_SHARP, MusicalKey::D,       MusicalKey::D_SHARP,
    MusicalKey::E,       MusicalKey::F,       MusicalKey::F_SHARP, MusicalKey::G,
    MusicalKey::G_SHARP, MusicalKey::A,       MusicalKey::A_SHARP, MusicalKey::B};

// Octave-4 frequencies in hertz, rounded to two decimals; the table values, never recomputed.
inline constexpr std::array<double, 12> KEY_FREQUENCIES = {
    261.63, 277.18, 293.66, 311.13, 329.63, 349.23, 369.99, 392.0, 415.3, 440.0, 466.16, 493.88};

std::string_view key_value(MusicalKey key);                       // "C", "C#", …
std::optional<MusicalKey> key_from_value(std::string_view text);  // inverse of key_value
double key_frequency(MusicalKey key);                             // KEY_FREQUENCIES lookup

// The seven scales, in the order a front-end lists them.
enum class ScaleType {
    MAJOR,
    MINOR,
    PENTATONIC_MAJOR,
    PENTATONIC_MINOR,
    BLUES,
    DORIAN,
    MIXOLYDIAN
};

inline constexpr std::array<ScaleType, 7> ALL_SCALES = {
    ScaleType::MAJOR, ScaleType::MINOR,  ScaleType::PENTATONIC_MAJOR, ScaleType::PENTATONIC_MINOR,
    ScaleType::BLUES, ScaleType::DORIAN, ScaleType::MIXOLYDIAN};

std::string_view scale_value(ScaleType scale);  // "major", "pentatonic_minor", …
std::optional<ScaleType> scale_from_value(std::string_view text);  // inverse of scale_value
const std::vector<int>& SCALE_INTERVALS(ScaleType scale);          // semitones from the key note

// One octave of scale frequencies from the key note upward: KEY_FREQUENCIES[key] × 2^(octave − 4)
// × 2^(interval / 12) for each interval.
std::vector<double> get_scale_frequencies(MusicalKey key, ScaleType scale_type, int octave = 4);

// The four basic wave shapes; the enumerator's position is the shape code of generate_wave_jit.
enum class WaveShape { SINE = 0, SAWTOOTH = 1, SQUARE = 2, TRIANGLE = 3 };
std::string_view wave_shape_value(WaveShape shape);  // "sine", "sawtooth", …
std::string_view wave_shape_name(WaveShape shape);   // member name: "SINE", …

// Algorithm numbers 0..14 select themselves; every other value selects algorithm 15.
inline constexpr int NUM_ALGORITHMS = 16;
constexpr int normalize_algorithm(int algorithm) {
    return (algorithm >= 0 && algorithm <= 14) ? algorithm : 15;
}

// Modulation targets by number; a voice stores one target number per LFO.
enum LFOTarget : int {
    NONE = 0,
    OSC1_FREQ = 1,
    OSC2_FREQ = 2,
    OSC1_SHAPE = 3,
    OSC2_SHAPE = 4,
    FM_AMOUNT = 5,
    MIX_LEVEL = 6,
    AMPLITUDE = 7,
    CUTOFF = 8,  // applied nowhere
    LFO1_FREQ = 9,
    LFO1_DEPTH = 10,
    LFO1_SHAPE = 11,
    LFO2_FREQ = 12,
    LFO2_DEPTH = 13,
    LFO2_SHAPE = 14,
    OSC3_FREQ = 15,
    OSC3_SHAPE = 16,
    DELAY_TIME1 = 17,
    DELAY_TIME2 = 18,
    LFO3_FREQ = 19,
    LFO3_DEPTH = 20,
    OSC1_PAN = 21,
    OSC2_PAN = 22,
    OSC3_PAN = 23,
    OSC1_AMP = 24,
    OSC2_AMP = 25,
    OSC3_AMP = 26,
    MST_ATK = 27,
    MST_DEC = 28,
    MST_SUS = 29,
    MST_REL = 30,
    OSC1_FOLD = 31,
    OSC2_FOLD = 32,
    OSC3_FOLD = 33,
    FEEDBACK = 34,
    MAIN_FILTER = 35,
    MAIN_FILTER_RES = 36,
};
inline constexpr int NUM_LFO_TARGETS = 37;

inline constexpr int SAMPLE_RATE = 44100;

}  // namespace zarvo
