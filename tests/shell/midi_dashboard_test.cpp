// The dashboard with and without a MIDI system, and MIDI notes beside the computer keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <cstdlib>
#include <mutex>
#include <string>

#include "chain/poly_fm_synth.h"
#include "midi/midi_note.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "params/parameter_set.h"
#include "playing/keyboard_performance.h"
#include "playing/midi_performance.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/midi_connection.h"
#include "shell/program_launch.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

// Computer keys (through `gui`) and raw MIDI bytes (through `midi.handle`) end up in the same
// synth, so a test can mix both and ask `sounding` what is left. Computer-key notes are named by
// their key, as "z", MIDI notes by number, as "midi:60", which keeps the two apart.
class MidiDashboard : public ::testing::Test {
  protected:
    MidiDashboard() {
        // With an empty exit hook, a call to it cannot end the test process.
        gui.exit_process = [] {};
    }

    bool sounding(const std::string& note) {
        std::lock_guard lock(gui.synth->mutex);
        return gui.synth->active_voices.contains(note);
    }

    // The order of these members matters: the application must exist before any widget, and `midi`
    // binds to the keyboard inside `gui`, so it is built after it and destroyed before it.
    QApplication& app = testing::qt_app();
    testing::TempWorkingFolder folder;
    CompactFMSynthGUI gui;
    MidiPerformance midi{*gui.keyboard, [this] { gui.panic(); }};
};

TEST_F(MidiDashboard, WithoutAnyMidiSystemTheProgramRunsAndPlaysFromTheKeyboard) {
    // No sequencer is asked for and no JACK server exists under this name.
    setenv("JACK_DEFAULT_SERVER", ("zarvo-no-server-" + std::to_string(::getpid())).c_str(), 1);
    // Keeps the JACK library from launching a server itself, which could let the connection
    // succeed.
    setenv("JACK_NO_START_SERVER", "1", 1);
    ::testing::internal::CaptureStdout();
    const auto connection = connect_midi_input(gui, MidiSystems{.alsa = false, .jack = true});
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(connection, nullptr);
    // `rfind` from position 0 can match only at the start, so 0 means the output begins with this
    // text.
    EXPECT_EQ(console.rfind("MIDI input unavailable: ", 0), 0u) << console;
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
    gui.on_key_press(&press);
    EXPECT_TRUE(sounding("z"));
    // The peak is taken over four blocks, which gives the note time to rise from its attack.
    double level = 0.0;
    for (int b = 0; b < 4; ++b)
        for (float x : gui.synth->generate_samples(512))
            level = std::max(level, double(std::fabs(x)));
    EXPECT_GT(level, 0.01);
}

TEST_F(MidiDashboard, NoMidiOptionOpensNoPort) {
    ProgramOptions options;
    options.midi = false;
    ::testing::internal::CaptureStdout();
    const auto program = launch_program(options);
    const std::string console = ::testing::internal::GetCapturedStdout();
    program->gui->exit_process = [] {};
    EXPECT_EQ(program->midi, nullptr);
    // Not even the "unavailable" line may appear, since no connection is tried.
    EXPECT_EQ(console.find("MIDI"), std::string::npos) << console;
}

TEST_F(MidiDashboard, MidiNotesSurviveTheWindowLosingTheKeyboard) {
    gui.keyboard->on_key_press("z");
    midi.handle({0x90, 60, 100});
    // A key's release goes to whichever window has the focus, so computer keys must be let go
    // here; a MIDI note-off arrives regardless.
    gui.on_focus_lost();
    EXPECT_FALSE(sounding("z"));
    EXPECT_TRUE(sounding("midi:60"));
    midi.handle({0x80, 60, 0});
    EXPECT_FALSE(sounding("midi:60"));
}

TEST_F(MidiDashboard, SustainPedalMovesTheHoldBox) {
    QCheckBox* hold_box = nullptr;
    for (auto* box : gui.root->findChildren<QCheckBox*>())
        if (box->text() == "Hold") hold_box = box;
    ASSERT_NE(hold_box, nullptr);
    midi.handle({0xB0, 64, 127});
    EXPECT_TRUE(hold_box->isChecked());
    midi.handle({0x90, 60, 100});
    midi.handle({0x80, 60, 0});
    // The note-off came with the pedal down, so only Hold keeps the note until controller 64 drops
    // to 0.
    EXPECT_TRUE(sounding("midi:60"));
    midi.handle({0xB0, 64, 0});
    EXPECT_FALSE(hold_box->isChecked());
    EXPECT_FALSE(sounding("midi:60"));
}

TEST_F(MidiDashboard, DuringAPresetLoadNotesWaitButReleasesStillArrive) {
    midi.handle({0x90, 60, 100});
    gui.handlers->loading = true;
    midi.handle({0x90, 62, 100});
    midi.handle({0x80, 60, 0});
    gui.handlers->loading = false;
    // Checked after the flag is cleared: the note struck during the load was not started late
    // either.
    EXPECT_FALSE(sounding("midi:62"));
    EXPECT_FALSE(sounding("midi:60"));  // no hanging note
}

TEST_F(MidiDashboard, VelocityReachesTheVoiceAndTheArpeggiator) {
    midi.handle({0x90, 69, 64});
    const int voice = gui.synth->active_voices.find("midi:69");
    // The index must be known to be non-negative before it is cast to an unsigned subscript below.
    ASSERT_GE(voice, 0);
    EXPECT_DOUBLE_EQ(gui.synth->voice_gains[static_cast<std::size_t>(voice)], velocity_gain(64));
    EXPECT_DOUBLE_EQ(gui.synth->voices[static_cast<std::size_t>(voice)].target_base_freq, 440.0);

    gui.synth->set_arpeggiator_enabled(true);
    midi.handle({0x90, 72, 32});
    gui.synth->generate_samples(512);
    // Two held notes: 69, struck before the arpeggiator was switched on, counts too, and 72
    // follows at index 1.
    ASSERT_EQ(gui.synth->arpeggiator.held_notes.size(), 2u);
    EXPECT_DOUBLE_EQ(gui.synth->arpeggiator.held_notes[1].gain, velocity_gain(32));
}

TEST_F(MidiDashboard, ThePitchWheelBendsEveryVoiceAndResetCentresIt) {
    midi.bend_range = 12.0;
    midi.handle({0x90, 69, 127});
    // The data bytes carry 14 bits, low seven first; 0 is full down and 8192 the centre. With a
    // range of 12 semitones, 440 Hz becomes 440 * 2^(-12/12) = 220 Hz.
    midi.handle({0xE0, 0x00, 0x00});  // the bottom: an octave down
    const int voice = gui.synth->active_voices.find("midi:69");
    ASSERT_GE(voice, 0);
    EXPECT_DOUBLE_EQ(gui.synth->voices[static_cast<std::size_t>(voice)].osc1_frequency, 220.0);
    midi.handle({0x80, 69, 0});
    midi.handle({0x90, 57, 127});  // a new note under the held bend starts bent
    const int other = gui.synth->active_voices.find("midi:57");
    // Note 57 is 220 Hz unbent, so an octave down gives 110 Hz.
    EXPECT_DOUBLE_EQ(gui.synth->voices[static_cast<std::size_t>(other)].osc1_frequency, 110.0);
    // Controller 121 resets the controllers; the note still held returns to 220 Hz without being
    // struck again.
    midi.handle({0xB0, 121, 0});
    EXPECT_EQ(gui.synth->voices[static_cast<std::size_t>(other)].osc1_frequency, 220.0);
}

}  // namespace
}  // namespace zarvo
