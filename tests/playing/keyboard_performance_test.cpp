/*
 * Sends key names to a keyboard handler and checks which synthesizer voices sound and at what
 * frequency. The fixture joins one synthesizer, one parameter model and two guard flags to the
 * handler, so a test can change any of them and see the effect on the next key event. Scale mode
 * plays from a frequency table that the update calls rebuild, while chromatic mode follows the key
 * and octave parameters without such a call. What is down and what sounds are kept apart, in
 * pressed_keys and in the synthesizer, and the Hold tests depend on that difference.
 */
#include "playing/keyboard_performance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "params/parameter_model.h"
#include "playing/key_map.h"

namespace zarvo {
namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    // Builds the frequency table for the starting key, scale and octave, so that a test can press
    // keys straight away.
    KeyboardTest() { keys.update_music_scale(); }

    // Frequency of the voice that plays `key`, or NaN when the key sounds on no voice.
    double sounding_frequency(const std::string& key) {
        const int voice = synth.active_voices.find(key);
        // NaN fails EXPECT_NEAR against any number, so a key that stays silent cannot pass a
        // frequency check by accident.
        return voice < 0 ? std::nan("") : synth.voices[static_cast<size_t>(voice)].target_base_freq;
    }
    double press(const std::string& key) {
        keys.on_key_press(key);
        return sounding_frequency(key);
    }
    void render() { synth.generate_samples(512); }

    PolyFMSynth synth{44100, 6, false};
    ParameterModel model;
    bool loading = false;
    bool block_updates = false;
    // Has to stay the last member: it is built from the four above, and members are constructed in
    // the order of their declaration.
    KeyboardPerformance keys{synth, model.vars, loading, block_updates};
};

TEST(KeyMap, NamesCoverEveryIndexOnceAndToolkitCodesMapToThem) {
    std::vector<int> seen(NUM_NOTE_KEYS, 0);
    for (const auto& [name, index] : KEY_MAP) {
        // Asserted rather than expected, because the index is used as a subscript two lines on.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, NUM_NOTE_KEYS);
        ++seen[static_cast<size_t>(index)];
        EXPECT_EQ(note_index(name), index);
    }
    // Two names for one index would count 2 there, and an index without a name would count 0.
    for (int count : seen) EXPECT_EQ(count, 1);

    const std::vector<std::pair<int, std::string>> codes = {
        {'Z', "z"},
        {'z', "z"},
        {'Q', "q"},
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'\\', "backslash"},
        {'[', "bracketleft"},
        {']', "bracketright"},
        // Shifted punctuation, digits and function keys play nothing.
        {'<', ""},
        {'{', ""},
        {'"', ""},
        {'1', ""},
        {' ', ""},
        {0x01000000 /* Escape */, ""}};
    for (const auto& [code, name] : codes) EXPECT_EQ(key_symbol_name(code), name) << code;
}

TEST_F(KeyboardTest, ScaleModePlaysScaleDegreesOctaveByOctave) {
    // The key's index is divided by the scale length: the quotient gives the octaves, the
    // remainder the degree. For bracketright, 33 is 4 times 7 plus 5, so it plays the sixth degree
    // four octaves up, 56 semitones above 261.63 Hz. For m, index 6 is the seventh degree, 10
    // semitones up, which gives 466.17 Hz.
    struct Case {
        const char* key;
        double hz;
    };
    // C minor from octave 4: seven degrees per octave of keys.
    const Case cases[] = {{"z", 261.63}, {"m", 466.17},  {"comma", 523.26},
                          {"a", 698.47}, {"q", 2349.36}, {"bracketright", 6644.99}};
    for (const auto& c : cases) EXPECT_NEAR(press(c.key), c.hz, 0.01) << c.key;
}

TEST_F(KeyboardTest, FiveNoteScaleWrapsAfterFiveKeys) {
    model.vars["scale"].set("pentatonic_major");
    keys.update_scale();
    // The key n has index 5. With five notes in the scale that is degree 0 of the next octave,
    // twice 261.63 Hz.
    EXPECT_NEAR(press("n"), 523.26, 0.01);
}

TEST_F(KeyboardTest, ChromaticModeFollowsKeyAndOctaveParameters) {
    model.vars["use_scale"].set(false);
    // Here each index is one semitone: m is 6 steps above C, 261.63 times the square root of 2, or
    // 370.00 Hz. An A root at octave 3 is half of 440 Hz.
    struct Case {
        const char* key_param;
        int octave;
        const char* key;
        double hz;
    };
    const Case cases[] = {
        {"C", 4, "m", 370.00},
        {"C", 4, "bracketright", 1760.03},
        {"A", 3, "z", 220.0},
        {"H", 4, "m", 440.0 * std::sqrt(2.0)},  // no such key: 440 Hz root
    };
    for (const auto& c : cases) {
        model.vars["key"].set(c.key_param);
        model.vars["octave"].set(c.octave);
        EXPECT_NEAR(press(c.key), c.hz, 0.01) << c.key_param << " " << c.key;
        // The key must be up again before the next case. The last case presses m once more, and
        // while m still counted as down that would be a repeat and play nothing.
        keys.on_key_release(c.key);
        synth.panic();
    }
    // An octave no integer reads from also falls back to the 440 Hz root.
    model.vars["octave"].set("high");
    EXPECT_NEAR(press("z"), 440.0, 1e-9);
}

TEST_F(KeyboardTest, RepeatedPressesOfAHeldKeyPlayOneNote) {
    keys.on_key_press("z");
    // Rendering moves the oscillator phase away from its start; without it a restarted note would
    // look the same as one left alone.
    render();
    const double phase = synth.voices[0].osc1_phase;
    keys.on_key_press("z");
    keys.on_key_press("Z");  // Shift or Caps Lock: the same key
    EXPECT_EQ(synth.active_voices.size(), 1u);
    EXPECT_EQ(synth.voices[0].osc1_phase, phase) << "a repeat restarted the note";
    // The key went down as z and comes up as Z, as when Shift is pressed in between. Both have to
    // mean one key, or the note would never end.
    keys.on_key_release("Z");
    EXPECT_TRUE(synth.active_voices.empty());
    EXPECT_TRUE(keys.pressed_keys.empty());
}

TEST_F(KeyboardTest, RepeatOfAKeyWhoseVoiceWasTakenOverStartsNoNote) {
    // Seven notes for six voices, so the last one has to take a voice from a key that is still
    // down.
    for (const char* key : {"z", "x", "c", "v", "b", "n", "m"}) keys.on_key_press(key);
    ASSERT_FALSE(synth.active_voices.contains("z"));  // the seventh note took voice 0
    // What decides is whether the key is down, not whether it sounds. Going by the voices, each
    // keyboard repeat of z would start it again and take yet another note's voice.
    keys.on_key_press("z");                           // z is still down: a repeat
    EXPECT_FALSE(synth.active_voices.contains("z"));
    EXPECT_TRUE(synth.active_voices.contains("m"));
}

TEST_F(KeyboardTest, KeysOutsideTheMapPlayNothing) {
    // The empty name matters here because key_symbol_name returns it for codes that play nothing.
    for (const char* key : {"less", "1", "space", "", "Escape"}) keys.on_key_press(key);
    EXPECT_TRUE(keys.pressed_keys.empty());
    EXPECT_TRUE(synth.active_voices.empty());
}

TEST_F(KeyboardTest, GuardFlagsSwallowPressesButNotReleases) {
    // The handler sees the fixture's own flags, so a change here counts from the next event on. A
    // swallowed press is not even recorded as down.
    loading = true;
    keys.on_key_press("z");
    EXPECT_TRUE(keys.pressed_keys.empty());
    EXPECT_TRUE(synth.active_voices.empty());

    loading = false;
    keys.on_key_press("z");
    keys.on_key_press("c");
    block_updates = true;
    keys.on_key_release("z");  // a release during a preset load still ends the note
    keys.on_key_press("x");
    block_updates = false;
    EXPECT_EQ(keys.pressed_keys, std::set<std::string>{"c"});
    EXPECT_FALSE(synth.active_voices.contains("z"));
    EXPECT_TRUE(synth.active_voices.contains("c"));
    EXPECT_FALSE(synth.active_voices.contains("x"));
}

TEST_F(KeyboardTest, HoldKeepsNotesAndReleasingItStopsOnlyKeysThatAreUp) {
    model.vars["hold"].set(true);
    keys.toggle_hold();
    keys.on_key_press("z");
    keys.on_key_release("z");
    EXPECT_TRUE(synth.active_voices.contains("z"));
    render();
    const double phase = synth.voices[0].osc1_phase;
    // The key is up but its voice still sounds through Hold, so looking at the pressed keys alone
    // would not be enough to avoid a restart.
    keys.on_key_press("z");  // still sounding: not started again
    EXPECT_EQ(synth.voices[0].osc1_phase, phase);
    keys.on_key_release("z");
    keys.on_key_press("x");  // stays down

    model.vars["hold"].set(false);
    // Only z is up at this point, so only z stops. With Hold off, x then ends by its own release.
    keys.toggle_hold();
    EXPECT_FALSE(synth.active_voices.contains("z"));
    EXPECT_TRUE(synth.active_voices.contains("x"));
    keys.on_key_release("x");
    EXPECT_TRUE(synth.active_voices.empty());
}

TEST_F(KeyboardTest, HoldOffAlsoLetsTheArpeggiatorDropKeysThatAreUp) {
    synth.set_arpeggiator_enabled(true);
    model.vars["hold"].set(true);
    keys.on_key_press("z");
    keys.on_key_press("x");
    keys.on_key_release("z");
    render();  // the first arpeggio step
    ASSERT_EQ(synth.arpeggiator.held_notes.size(), 2u);

    model.vars["hold"].set(false);
    // With the arpeggiator on, the notes are kept in held_notes, so z has to be dropped from there
    // or it would stay in the pattern with no key down.
    keys.toggle_hold();
    ASSERT_EQ(synth.arpeggiator.held_notes.size(), 1u);
    EXPECT_EQ(synth.arpeggiator.held_notes[0].key, "x");
}

// Hold switched off by any writer (the box, the pedal, a preset load) lets go of what only Hold
// was keeping, with or without the arpeggiator.
TEST_F(KeyboardTest, HoldGoingOffByAnyWriteReleasesTheKeysThatAreUp) {
    for (const bool arp : {false, true}) {
        synth.set_arpeggiator_enabled(arp);
        model.vars["hold"].set(true);
        keys.on_key_press("z");
        keys.on_key_press("x");
        keys.on_key_release("z");
        render();
        block_updates = true;  // as during a preset load
        // No toggle_hold call follows: the write to the parameter has to release the keys by
        // itself, even while block_updates keeps presses out.
        model.vars["hold"].set(false);
        block_updates = false;
        if (arp) {
            ASSERT_EQ(synth.arpeggiator.held_notes.size(), 1u);
            EXPECT_EQ(synth.arpeggiator.held_notes[0].key, "x");
        } else {
            EXPECT_FALSE(synth.active_voices.contains("z"));
            EXPECT_TRUE(synth.active_voices.contains("x"));
        }
        // Leaves no key down and no voice sounding, so the pass with the arpeggiator starts from
        // the same state as the first.
        keys.on_key_release("x");
        synth.panic();
    }
}

TEST_F(KeyboardTest, LettingGoOfEveryKeyHonoursHold) {
    keys.on_key_press("z");
    keys.on_key_press("x");
    keys.release_all_keys();
    EXPECT_TRUE(keys.pressed_keys.empty());
    EXPECT_TRUE(synth.active_voices.empty());

    model.vars["hold"].set(true);
    keys.on_key_press("c");
    block_updates = true;  // focus loss lets go even while a preset is applied
    // The keys count as up afterwards, but c sounds on because Hold is on, just as after a single
    // release.
    keys.release_all_keys();
    EXPECT_TRUE(keys.pressed_keys.empty());
    EXPECT_TRUE(synth.active_voices.contains("c"));
}

TEST_F(KeyboardTest, OctaveStepsStayWithinZeroToEight) {
    struct Case {
        int start;
        int delta;
        int expected;
        const char* display;
    };
    // The last two cases step against the limits: 8 plus 1 stays 8 and 0 minus 1 stays 0.
    const Case cases[] = {{4, 1, 5, "1"}, {4, -1, 3, "-1"}, {8, 1, 8, "4"}, {0, -1, 0, "-4"}};
    for (const auto& c : cases) {
        model.vars["octave"].set(c.start);
        // Set by hand along with the parameter, so that the handler's own octave and the parameter
        // agree before the step.
        keys.octave = c.start;
        keys.update_music_scale();
        keys.shift_octave(c.delta);
        EXPECT_EQ(model.vars["octave"].get_int(), c.expected);
        EXPECT_EQ(model.vars["octave_disp"].get_string(), c.display);
        EXPECT_EQ(keys.octave, c.expected);
        // C doubles with each octave: 261.63 Hz at octave 4, 523.26 at 5 and 130.815 at 3.
        EXPECT_NEAR(keys.scale_freqs[0], 261.63 * std::pow(2.0, c.expected - 4), 1e-9);
    }
}

TEST_F(KeyboardTest, OctaveStepOnUnreadableOctaveReportsAndChangesNothing) {
    model.vars["octave"].set("high");
    testing::internal::CaptureStdout();
    keys.shift_octave(1);
    const std::string out = testing::internal::GetCapturedStdout();
    // A search limited to position 0 is a test for the prefix, so the rest of the message may
    // vary.
    EXPECT_EQ(out.rfind("Octave Shift Error: ", 0), 0u) << out;
    EXPECT_EQ(keys.octave, 4);
}

TEST_F(KeyboardTest, KeyAndScaleChoicesRebuildTheScaleTable) {
    keys.update_key("D");
    EXPECT_DOUBLE_EQ(keys.scale_freqs[0], 293.66);
    keys.update_key("H");  // unknown: nothing changes
    EXPECT_EQ(keys.current_key, MusicalKey::D);

    // The scale comes from the parameter, with the octave parameter.
    model.vars["scale"].set("pentatonic_minor");
    model.vars["octave"].set(3);
    keys.update_scale();
    EXPECT_EQ(keys.current_scale, ScaleType::PENTATONIC_MINOR);
    EXPECT_EQ(keys.scale_freqs.size(), 5u);
    // D at octave 4 is 293.66 Hz, so octave 3 halves it and octave 5 below doubles it.
    EXPECT_DOUBLE_EQ(keys.scale_freqs[0], 293.66 / 2);

    model.vars["scale"].set("lydian");  // unknown: keeps the scale, still takes the octave
    model.vars["octave"].set(5);
    keys.update_scale();
    EXPECT_EQ(keys.current_scale, ScaleType::PENTATONIC_MINOR);
    EXPECT_DOUBLE_EQ(keys.scale_freqs[0], 293.66 * 2);
}

TEST_F(KeyboardTest, LoadedKeyScaleAndOctavePlayAtOnceInScaleMode) {
    model.vars["key"].set("E");
    model.vars["scale"].set("major");
    model.vars["octave"].set(5);
    // One call takes key, scale and octave together; the first key then plays E at octave 5,
    // 659.26 Hz.
    keys.sync_scale_from_parameters();
    EXPECT_EQ(keys.current_key, MusicalKey::E);
    EXPECT_EQ(keys.current_scale, ScaleType::MAJOR);
    EXPECT_EQ(keys.octave, 5);
    EXPECT_NEAR(press("z"), 659.26, 1e-9);
}

TEST_F(KeyboardTest, GlideGoesToEveryVoiceInSeconds) {
    model.vars["legato_glide"].set(0.25);
    keys.update_legato();
    // Silent voices are checked too, so whichever voice takes the next note already has the new
    // glide.
    for (const auto& voice : synth.voices) EXPECT_EQ(voice.glide_time, 0.25);
}

}  // namespace
}  // namespace zarvo
