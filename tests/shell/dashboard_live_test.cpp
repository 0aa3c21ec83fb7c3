// The dashboard with the live stream: MIDI plays inside the audio callback, and the dashboard
// still shows what it did; Hold and KILL from the dashboard reach the MIDI notes.
#include <QCheckBox>
#include <QTest>
#include <chrono>
#include <thread>

#include "audio/audio_stream.h"
#include "dashboard_fixture.h"
#include "midi/live_synth_renderer.h"
#include "midi/midi_event_queue.h"
#include "midi/midi_player.h"

namespace zarvo::testing {
namespace {

class LiveDashboard : public DashboardFixture {
  protected:
    PlaySettings play() const override { return {"", 128, 12.0}; }

    // A message as the MIDI input would queue it, then time for the callback to play it and
    // for the dashboard to follow.
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        gui->midi_events->push({steady_now_ns(), {status, data1, data2}});
        for (int i = 0; i < 2000; ++i) {
            StampedMidi waiting;
            if (!gui->midi_events->peek(waiting)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QTest::qWait(50);
    }
    QCheckBox* hold_box() { return find<QCheckBox>("Hold"); }
};

TEST_F(LiveDashboard, PlaysLiveAndTheHoldBoxFollowsThePedal) {
    ASSERT_EQ(gui->audio->live_buffer(), 128);
    ASSERT_NE(gui->midi_player, nullptr);
    EXPECT_EQ(gui->midi_player->bend_range, 12.0);
    midi(0x90, 60, 100);
    EXPECT_TRUE(sounding("midi:60"));
    midi(0xB0, 64, 127);
    EXPECT_TRUE(var("hold").get_bool());
    ASSERT_NE(hold_box(), nullptr);
    EXPECT_TRUE(hold_box()->isChecked());
    midi(0x80, 60, 0);
    EXPECT_TRUE(sounding("midi:60")) << "held by the pedal";
    // A computer key under the pedal is held too.
    key(QEvent::KeyPress, Qt::Key_Z);
    key(QEvent::KeyRelease, Qt::Key_Z);
    EXPECT_TRUE(sounding("z"));
    midi(0xB0, 64, 0);
    EXPECT_FALSE(var("hold").get_bool());
    EXPECT_FALSE(hold_box()->isChecked());
    EXPECT_FALSE(sounding("midi:60"));
    EXPECT_FALSE(sounding("z"));
}

TEST_F(LiveDashboard, TheHoldBoxReleasesHeldMidiNotesWhoseKeysAreUp) {
    hold_box()->click();
    ASSERT_TRUE(var("hold").get_bool());
    midi(0x90, 60, 100);
    midi(0x90, 62, 100);
    midi(0x80, 60, 0);
    EXPECT_TRUE(sounding("midi:60"));
    hold_box()->click();
    EXPECT_FALSE(var("hold").get_bool());
    EXPECT_FALSE(sounding("midi:60"));
    EXPECT_TRUE(sounding("midi:62")) << "its key is still down";
    midi(0x80, 62, 0);
    EXPECT_FALSE(sounding("midi:62"));
}

TEST_F(LiveDashboard, KillFromMidiOrTheButtonSilencesEverything) {
    midi(0x90, 60, 100);
    key(QEvent::KeyPress, Qt::Key_X);
    ASSERT_TRUE(sounding("x"));
    ::testing::internal::CaptureStdout();
    midi(0xB0, 123, 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Panic: Killing all sound."),
              std::string::npos);
    EXPECT_FALSE(sounding("midi:60"));
    EXPECT_FALSE(sounding("x"));
    EXPECT_TRUE(gui->keyboard->pressed_keys.empty());
    // The keys were forgotten: the same keys play again at once.
    midi(0x90, 60, 100);
    EXPECT_TRUE(sounding("midi:60"));
    ::testing::internal::CaptureStdout();
    gui->panic();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sounding("midi:60"));
    midi(0x80, 60, 0);
    midi(0x90, 60, 100);
    EXPECT_TRUE(sounding("midi:60"));
}

}  // namespace
}  // namespace zarvo::testing
