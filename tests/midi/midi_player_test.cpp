// MIDI played inside the audio path: notes, Hold from the pedal, KILL, the wheel, and no
// allocation on the way.
#include "midi/midi_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "support/allocation_counter.h"

namespace zarvo {
namespace {

// Each test gets its own synthesizer and player, and messages go straight to the player's handler
// without passing through the byte parser.
class MidiPlayerTest : public ::testing::Test {
  protected:
    // The synthesizer's mutex is held for the whole message, so a test must not already hold it
    // when it calls this.
    void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        std::lock_guard lock(synth.mutex);
        player._handle({status, data1, data2});
    }
    bool sounding(int note) { return synth.active_voices.contains(midi_note_identity_view(note)); }
    bool releasing(int note) {
        // A released note leaves the tables; its voice rings on in its release.
        for (const auto& v : synth.voices) {
            // The frequencies are compared exactly, which works only while a voice's target is the
            // very value midi_note_frequency returns. A bend or rounding applied to the target
            // would make this miss the note.
            if (v.active && v.envelope.state == EnvelopeState::release &&
                v.target_base_freq == midi_note_frequency(note))
                return true;
        }
        return false;
    }

    // Declared before the player, which is built from it; members are constructed in this order.
    PolyFMSynth synth{44100, 6, false};
    MidiPlayer player{synth};
};

TEST_F(MidiPlayerTest, NotesPlayWithTheirVelocityAndAKeyDownIsOneNote) {
    send(0x90, 60, 127);
    send(0x91, 64, 64);  // any channel
    ASSERT_TRUE(sounding(60));
    ASSERT_TRUE(sounding(64));
    // Velocity 64 gives (64 / 127) squared, about 0.254, and the next line shows that 127 gives
    // exactly 1.
    EXPECT_EQ(synth.voice_gains[synth.active_voices.find("midi:64")], std::pow(64 / 127.0, 2));
    EXPECT_EQ(synth.voice_gains[synth.active_voices.find("midi:60")], 1.0);
    send(0x90, 60, 100);  // the same key again without a release: still one note
    EXPECT_EQ(synth.active_voices.size(), 2u);
    send(0x90, 60, 0);  // velocity 0 releases
    send(0x80, 64, 10);
    EXPECT_FALSE(sounding(60));
    EXPECT_FALSE(sounding(64));
    EXPECT_TRUE(releasing(60));
}

TEST_F(MidiPlayerTest, ThePedalHoldsReleasedNotesAndLettingGoReleasesOnlyThoseWhoseKeysAreUp) {
    send(0x90, 60, 100);
    send(0xB0, 64, 127);  // pedal down
    EXPECT_TRUE(player.hold);
    EXPECT_TRUE(player.hold_changed);
    // The key goes up while the pedal is down, so the player has to remember the note as held
    // instead of releasing it.
    send(0x80, 60, 0);
    EXPECT_TRUE(sounding(60)) << "held";
    send(0x90, 60, 100);  // struck again while held: it sounds on, not restarted
    send(0x80, 60, 0);
    send(0x90, 62, 100);  // down through the pedal's release
    // Lifting the pedal has to tell two notes apart: 60 has been released and ends here, 62 still
    // has its key down and ends only with its own note-off.
    send(0xB0, 64, 0);
    EXPECT_FALSE(player.hold);
    EXPECT_FALSE(sounding(60));
    EXPECT_TRUE(sounding(62)) << "its key is still down";
    send(0x80, 62, 0);
    EXPECT_FALSE(sounding(62));

    // Reset All Controllers lifts the pedal too.
    send(0xB0, 64, 100);
    send(0x90, 67, 100);
    send(0x80, 67, 0);
    // The pedal press left this flag set, so it is cleared to show that the reset itself raises it
    // again.
    player.hold_changed = false;
    send(0xB0, 121, 0);
    EXPECT_FALSE(player.hold);
    EXPECT_TRUE(player.hold_changed);
    EXPECT_FALSE(sounding(67));
}

// Both notes are in the pattern when Hold goes off, but only key 60 is up. It leaves the pattern
// and 64 stays.
TEST_F(MidiPlayerTest, HoldOffFromTheDashboardReleasesHeldArpeggioNotes) {
    synth.set_arpeggiator_enabled(true);
    send(0xB0, 64, 127);
    send(0x90, 60, 100);
    send(0x90, 64, 100);
    send(0x80, 60, 0);
    EXPECT_EQ(synth.arpeggiator.held_notes.size(), 2u);
    {
        // The player is called directly here, so the lock that send would take is taken by hand.
        std::lock_guard lock(synth.mutex);
        player._set_hold(false);  // the Hold box
    }
    ASSERT_EQ(synth.arpeggiator.held_notes.size(), 1u);
    EXPECT_EQ(synth.arpeggiator.held_notes[0].key, "midi:64");
}

TEST_F(MidiPlayerTest, KillSilencesEverythingAndForgetsKeysAndTheArpeggio) {
    send(0x90, 60, 100);
    // Note 60 was struck before the arpeggiator came on and 62 after, so KILL has to stop a
    // directly played voice as well as the pattern.
    synth.set_arpeggiator_enabled(true);
    send(0x90, 62, 100);
    std::vector<float> block(2 * 512);
    synth.render(512, block.data());
    send(0xB0, 123, 0);
    EXPECT_TRUE(player.killed);
    EXPECT_TRUE(synth.arpeggiator.held_notes.empty());
    EXPECT_FALSE(synth.arpeggiator.active_note.has_value());
    for (const auto& v : synth.voices) EXPECT_FALSE(v.active);
    // 20 blocks of 512 frames are about 0.23 s at 44100 Hz, time in which a surviving pattern
    // could step.
    for (int b = 0; b < 20; ++b) synth.render(512, block.data());
    EXPECT_FALSE(synth.voices[0].active) << "no arpeggio step starts it again";
    send(0x90, 62, 100);  // the key was forgotten: a new press plays
    EXPECT_EQ(synth.arpeggiator.held_notes.size(), 1u);
}

TEST_F(MidiPlayerTest, TheWheelBendsAndReturnsExactlyAndResetCentresIt) {
    send(0x90, 69, 127);
    const double unbent = synth.voices[0].osc1_frequency;
    send(0xE0, 0x7F, 0x7F);
    EXPECT_DOUBLE_EQ(synth.voices[0].osc1_frequency, unbent * std::exp2(2.0 / 12.0));
    // With a range of 12 semitones the lowest wheel position is an octave down, so the frequency
    // halves.
    player.bend_range = 12.0;
    send(0xE0, 0, 0);
    EXPECT_DOUBLE_EQ(synth.voices[0].osc1_frequency, unbent / 2.0);
    send(0xB0, 121, 0);
    EXPECT_EQ(synth.voices[0].osc1_frequency, unbent);
    // 0x10, 0x50 is 80 * 128 + 16 = 10256, off centre; 0x00, 0x40 is 8192, the centre. The
    // comparison after them is exact, so a bend must not leave rounding behind in the pitch.
    send(0xE0, 0x10, 0x50);
    send(0xE0, 0x00, 0x40);
    EXPECT_EQ(synth.voices[0].osc1_frequency, unbent);
    send(0xB0, 1, 127);  // the modulation wheel does nothing yet
    EXPECT_EQ(synth.voices[0].osc1_frequency, unbent);
}

TEST_F(MidiPlayerTest, BlockedNotesWaitButReleasesPass) {
    send(0x90, 60, 100);
    player.notes_blocked = true;
    send(0x90, 62, 100);
    // A release must get through while notes are blocked, or a note started earlier would go on
    // sounding.
    send(0x80, 60, 0);
    EXPECT_FALSE(sounding(62));
    EXPECT_FALSE(sounding(60));
}

TEST_F(MidiPlayerTest, PlayingAllocatesNothing) {
    std::vector<float> block(2 * 512);
    synth.set_arpeggiator_enabled(true);
    send(0x90, 30, 100);  // the pattern's storage is in use once before counting
    send(0x80, 30, 0);
    // Without a working counter a count of zero would prove nothing, so the test is skipped.
    if (!test::allocation_counter_available()) GTEST_SKIP() << "no allocation counter here";
    test::start_counting_allocations();
    for (int round = 0; round < 4; ++round) {
        // 43 notes against six voices, so notes must also compete for voices without allocating.
        for (int n = 0; n < 128; n += 3) send(0x90, static_cast<std::uint8_t>(n), 90);
        send(0xB0, 64, 127);
        synth.render(100, block.data());
        // The pedal is down, so these releases are only remembered. Lifting it below lets go of
        // all 43 at once.
        for (int n = 0; n < 128; n += 3) send(0x80, static_cast<std::uint8_t>(n), 0);
        send(0xE0, 0x00, static_cast<std::uint8_t>(round * 30));
        send(0xB0, 64, 0);
        send(0xB0, 123, 0);
        synth.render(300, block.data());
    }
    EXPECT_EQ(test::stop_counting_allocations(), 0);
}

}  // namespace
}  // namespace zarvo
