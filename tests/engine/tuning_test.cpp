/*
 * Pins down the frequencies a musical scale yields and the texts and numbers that stand for its
 * settings. Frequencies are compared with worked values and then checked for order and range.
 * Texts are turned into enum values and back, and algorithm numbers are mapped onto the accepted
 * range.
 */
#include "engine/tuning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarvo {
namespace {

TEST(ScaleFrequencies, OneOctaveFromTheTableValue) {
    struct Case {
        MusicalKey key;
        ScaleType scale;
        int octave;
        std::size_t count;
        double first, second, last;
    };
    // Upper notes are equal-tempered steps from the key note: C blues starts at 130.815, and three
    // semitones up gives 130.815 * 2^(3/12) = 155.5661.
    const Case cases[] = {
        {MusicalKey::A, ScaleType::MAJOR, 4, 7, 440.0, 493.8833, 830.6094},
        {MusicalKey::C, ScaleType::BLUES, 3, 6, 130.815, 155.5661, 233.0858},
        {MusicalKey::G, ScaleType::PENTATONIC_MINOR, 4, 5, 392.0, 466.1692, 698.4646},
        {MusicalKey::D, ScaleType::DORIAN, 2, 7, 73.415, 82.4056, 130.8107},
        {MusicalKey::B, ScaleType::MIXOLYDIAN, 5, 7, 987.76, 1108.7231, 1759.9882},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(key_value(c.key)) + " " + std::string(scale_value(c.scale)));
        const std::vector<double> f = get_scale_frequencies(c.key, c.scale, c.octave);
        // Must stop the test on a mismatch, because front(), f[1] and back() below are undefined
        // on too short a vector.
        ASSERT_EQ(f.size(), c.count);
        EXPECT_EQ(f.front(), c.first);  // the key note keeps the table's rounding, nothing more
        EXPECT_NEAR(f[1], c.second, 1e-4);
        EXPECT_NEAR(f.back(), c.last, 1e-4);
        for (std::size_t i = 1; i < f.size(); ++i) EXPECT_GT(f[i], f[i - 1]);
        // The octave note is not repeated at the end: A major stops at 830.6094, below 880.
        EXPECT_LT(f.back(), 2.0 * f.front());
    }
}

TEST(ScaleFrequencies, DefaultOctaveIsFour) {
    EXPECT_EQ(get_scale_frequencies(MusicalKey::E, ScaleType::MINOR),
              get_scale_frequencies(MusicalKey::E, ScaleType::MINOR, 4));
}

TEST(Vocabulary, DisplayTextsRoundTrip) {
    for (MusicalKey key : ALL_KEYS) EXPECT_EQ(key_from_value(key_value(key)), key);
    for (ScaleType scale : ALL_SCALES) EXPECT_EQ(scale_from_value(scale_value(scale)), scale);
    EXPECT_EQ(key_value(MusicalKey::C_SHARP), "C#");
    EXPECT_EQ(scale_value(ScaleType::PENTATONIC_MAJOR), "pentatonic_major");
    EXPECT_EQ(wave_shape_value(WaveShape::SAWTOOTH), "sawtooth");
    EXPECT_EQ(wave_shape_name(WaveShape::SINE), "SINE");
    // Unknown texts give an empty optional, and matching is case-sensitive.
    EXPECT_FALSE(key_from_value("H").has_value());
    EXPECT_FALSE(key_from_value("c#").has_value());
    EXPECT_FALSE(scale_from_value("Major").has_value());
}

TEST(Vocabulary, AlgorithmNumbersOutsideZeroToFourteenSelectFifteen) {
    // Negative input goes to 15 as well, not to the nearer end 0.
    const std::pair<int, int> cases[] = {{0, 0},   {7, 7},   {14, 14},  {15, 15},
                                         {16, 15}, {-1, 15}, {1000, 15}};
    for (auto [in, expected] : cases) EXPECT_EQ(normalize_algorithm(in), expected) << in;
}

}  // namespace
}  // namespace zarvo
