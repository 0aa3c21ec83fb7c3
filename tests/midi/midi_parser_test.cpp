/*
 * Feeds hand-written MIDI bytes through the parser and compares the complete messages that come
 * out, then checks the two stages after it: the mapping from a message to an instrument action,
 * and the arithmetic for pitch, bend, names and loudness. The tables put input and expected result
 * side by side, so a new case is usually one more row. A parser remembers its status and
 * half-received data between feeds, so the tests either start with a new one or share one on
 * purpose.
 */
#include "midi/midi_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "midi/midi_note.h"

namespace zarvo {
namespace {

// Returns only the messages completed by this delivery. What the parser has half received stays in
// the caller's parser and can be finished by the next call.
std::vector<MidiMessage> parse(const std::vector<std::uint8_t>& bytes, MidiByteParser& parser) {
    std::vector<MidiMessage> out;
    parser.feed(bytes, [&](const MidiMessage& m) { out.push_back(m); });
    return out;
}

// A new parser for each call, so no running status leaks from one table row into the next.
std::vector<MidiMessage> parse(const std::vector<std::uint8_t>& bytes) {
    MidiByteParser parser;
    return parse(bytes, parser);
}

TEST(MidiByteParser, StreamsBecomeMessages) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<MidiMessage> expected;
    };
    // Running status lets data bytes reuse the last channel status: 0x91 60 100 64 90 60 0 is
    // three messages, all with status 0x91. Kinds with a single data byte complete after it and
    // leave data2 at 0, so 0xC0 5 7 is two messages.
    const Case cases[] = {
        {"note on", {0x90, 60, 100}, {{0x90, 60, 100}}},
        {"channel kept", {0x8F, 61, 0}, {{0x8F, 61, 0}}},
        {"running status",
         {0x91, 60, 100, 64, 90, 60, 0},
         {{0x91, 60, 100}, {0x91, 64, 90}, {0x91, 60, 0}}},
        {"one data byte kinds",
         {0xC0, 5, 7, 0xD2, 40},
         {{0xC0, 5, 0}, {0xC0, 7, 0}, {0xD2, 40, 0}}},
        {"clock inside a message", {0x90, 0xF8, 60, 0xFE, 100}, {{0x90, 60, 100}}},
        {"real-time keeps running status",
         {0x90, 60, 100, 0xF8, 62, 100},
         {{0x90, 60, 100}, {0x90, 62, 100}}},
        {"data without status is dropped", {60, 100, 0x90, 61, 101}, {{0x90, 61, 101}}},
        {"sysex skipped, running status gone",
         {0x90, 60, 100, 0xF0, 0x7E, 60, 100, 0xF7, 62, 100},
         {{0x90, 60, 100}}},
        {"a status ends an unterminated sysex", {0xF0, 1, 2, 0x80, 60, 0}, {{0x80, 60, 0}}},
        {"system common cancels running status",
         {0xB0, 64, 127, 0xF2, 10, 20, 64, 0},
         {{0xB0, 64, 127}}},
        {"a new status abandons a half message", {0x90, 60, 0xB0, 123, 0}, {{0xB0, 123, 0}}},
        {"stray end of sysex", {0xF7, 60, 100}, {}},
        {"undefined system bytes", {0xF4, 0xF5, 0xF9, 0xFD, 1, 2}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.bytes), c.expected) << c.what;
}

TEST(MidiByteParser, MessagesSplitAcrossDeliveriesComeOutWhole) {
    MidiByteParser parser;
    EXPECT_TRUE(parse({0x90, 60}, parser).empty());
    // 100 completes the note begun in the previous delivery; 62 then opens a second message under
    // the same status and waits for its last byte.
    EXPECT_EQ(parse({100, 62}, parser), (std::vector<MidiMessage>{{0x90, 60, 100}}));
    EXPECT_EQ(parse({90}, parser), (std::vector<MidiMessage>{{0x90, 62, 90}}));
    // Reset forgets the running status as well, so the next two data bytes belong to no message
    // and are dropped.
    parser.reset();
    EXPECT_TRUE(parse({64, 100}, parser).empty());
}

TEST(MidiAction, MessagesMapToWhatTheInstrumentDoes) {
    using K = MidiAction::Kind;
    struct Case {
        MidiMessage message;
        std::optional<MidiAction> expected;
    };
    // The pedal switches at 64: 64 is down, 63 is up. A bend joins two seven-bit halves, low half
    // first: 0, 64 gives 64 * 128 = 8192, and 0x7F, 0x7F gives 127 * 128 + 127 = 16383. A release
    // velocity is not kept, so 0x83 60 64 yields 0.
    const Case cases[] = {
        {{0x90, 60, 100}, MidiAction{K::note_on, 60, 100, false}},
        {{0x9F, 127, 1}, MidiAction{K::note_on, 127, 1, false}},
        {{0x90, 60, 0}, MidiAction{K::note_off, 60, 0, false}},
        {{0x83, 60, 64}, MidiAction{K::note_off, 60, 0, false}},
        {{0xB0, 64, 64}, MidiAction{K::sustain, 0, 0, true}},
        {{0xB0, 64, 63}, MidiAction{K::sustain, 0, 0, false}},
        {{0xB5, 121, 0}, MidiAction{K::reset, 0, 0, false}},
        {{0xE0, 0, 64}, MidiAction{K::pitch_bend, 0, 0, false, 8192}},
        {{0xE3, 0x7F, 0x7F}, MidiAction{K::pitch_bend, 0, 0, false, 16383}},
        {{0xB0, 123, 0}, MidiAction{K::kill, 0, 0, false}},
        {{0xB0, 120, 0}, MidiAction{K::kill, 0, 0, false}},
        {{0xB0, 1, 100}, std::nullopt},  // modulation wheel
        {{0xC0, 3, 0}, std::nullopt},    // program change
        {{0xA0, 60, 30}, std::nullopt},  // key pressure
    };
    for (const auto& c : cases)
        EXPECT_EQ(midi_action(c.message), c.expected)
            << int(c.message.status) << " " << int(c.message.data1);
}

TEST(MidiNote, PitchWheelFactor) {
    struct Case {
        int wheel;
        double range;
        double semitones;  // expected bend
    };
    // The two halves of the wheel have different lengths: 8192 steps down to 0 but only 8191 up to
    // 16383. So 4096 bends by -4096 / 8192 * 2 = -1 semitone, while 12288 bends by 4096 / 8191 *
    // 2. Positions outside 0 to 16383 act as the nearest end.
    const Case cases[] = {
        {8192, 2.0, 0.0},  {16383, 2.0, 2.0},   {0, 2.0, -2.0},   {12288, 2.0, 4096.0 / 8191 * 2},
        {4096, 2.0, -1.0}, {16383, 12.0, 12.0}, {0, 24.0, -24.0}, {16383, 0.0, 0.0},
        {99999, 2.0, 2.0}, {-5, 2.0, -2.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(pitch_bend_factor(c.wheel, c.range), std::exp2(c.semitones / 12.0))
            << c.wheel << " " << c.range;
    }
    EXPECT_EQ(pitch_bend_factor(kWheelCentre, 2.0), 1.0);  // exactly: the unbent pitch
}

TEST(MidiNote, PitchIdentityAndLoudness) {
    // Equal temperament from note 69 at 440 Hz: twelve notes up, 81 doubles it to 880.
    EXPECT_DOUBLE_EQ(midi_note_frequency(69), 440.0);
    EXPECT_NEAR(midi_note_frequency(60), 261.6256, 1e-4);
    EXPECT_DOUBLE_EQ(midi_note_frequency(81), 880.0);
    EXPECT_NEAR(midi_note_frequency(0), 8.1758, 1e-4);
    EXPECT_EQ(midi_note_identity(60), "midi:60");
    EXPECT_EQ(midi_note_identity_view(0), "midi:0");
    EXPECT_EQ(midi_note_identity_view(127), "midi:127");
    // 128 is one past the last MIDI note and gives an empty name.
    EXPECT_EQ(midi_note_identity_view(128), "");
    EXPECT_EQ(velocity_gain(127), 1.0);  // exactly: computer-keyboard notes stay bit-identical
    // Loudness is the square of velocity / 127, so 64 gives about 0.254.
    EXPECT_DOUBLE_EQ(velocity_gain(64), (64.0 / 127.0) * (64.0 / 127.0));
    EXPECT_EQ(velocity_gain(0), 0.0);
}

}  // namespace
}  // namespace zarvo
