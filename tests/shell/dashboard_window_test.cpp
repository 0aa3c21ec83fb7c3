/*
 * Drives splash and dashboard windows with made-up Qt events and real process signals, then reads
 * widgets, voices, pressed keys and files to see the result. The shared fixture builds a new
 * dashboard for each of its tests and replaces the process exit with a counter, so quitting can be
 * checked while the test program runs on. Tests of the splash, the launch, the layout and a failed
 * mixer build their own objects. A Qt application must exist before any widget, so qt_app() comes
 * first on each of these paths.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "playing/key_map.h"
#include "playing/keyboard_performance.h"
#include "preset_store/preset_manager.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/program_launch.h"
#include "shell/quit_signals.h"
#include "shell/retro_splash.h"
#include "shell/screen_fit.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// The position is local to the widget, and the global one is worked out from where the widget
// stands at the time of the call. After a drag has moved the window, the same local point
// therefore means another place on the screen. For a motion, button is NoButton and buttons tells
// what is held down.
void send_mouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    // sendEvent delivers directly and returns after the handlers have run, so a test can check the
    // result on its next line.
    QApplication::sendEvent(widget, &event);
}

class DashboardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        gui = std::make_unique<CompactFMSynthGUI>();
        // Must be in place before anything quits: the dashboard calls this hook in place of ending
        // the process, and the count shows how often it did.
        gui->exit_process = [this] { ++exits; };
    }

    // Keys go to the root window directly, so no test depends on which widget has the focus. The
    // scan code names the physical key, and auto_repeat marks the event as the toolkit marks a
    // repeat.
    void send_key(QEvent::Type type, int key, quint32 scan_code = 0, bool auto_repeat = false) {
        QKeyEvent event(type, key, Qt::NoModifier, scan_code, 0, 0, QString(), auto_repeat);
        QApplication::sendEvent(gui->root, &event);
    }
    // The voice map is read under the synth's mutex because the stream may be running meanwhile.
    bool sounding(const std::string& key) {
        std::lock_guard lock(gui->synth->mutex);
        return gui->synth->active_voices.contains(key);
    }
    // The count must be exactly one, so a quit that runs twice fails just as one that never
    // finishes. The other checks want the stream stopped, its thread ended and the device closed.
    void expect_shut_down() {
        EXPECT_EQ(exits, 1);
        EXPECT_FALSE(gui->audio->playing.load());
        EXPECT_FALSE(gui->audio->thread_running());
        EXPECT_FALSE(gui->audio->device_open());
    }

    // Declared before gui, so it is made first and destroyed last: the dashboard starts and ends
    // while its folder exists.
    testing::TempWorkingFolder home;
    std::unique_ptr<CompactFMSynthGUI> gui;
    int exits = 0;
};

TEST(SplashScreen, CentredWithTitleTextsAndAProgressBarThatFollowsReports) {
    testing::qt_app();
    QWidget root;
    RetroSplash splash(&root);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window is 400 by 250 in the middle of the screen. On a 1920 by 1080 screen the corner
    // would be at (760, 415).
    EXPECT_EQ(root.geometry(),
              QRect((screen.width() - 400) / 2, (screen.height() - 250) / 2, 400, 250));
    EXPECT_TRUE(root.windowFlags() & Qt::FramelessWindowHint);

    std::vector<QString> texts;
    // Ascending order lists items from the bottom of the stack to the top, which fixes the order
    // of the texts below. The title is there twice, as two separate items.
    for (QGraphicsItem* item : splash.scene->items(Qt::AscendingOrder)) {
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            texts.push_back(text->text());
    }
    EXPECT_EQ(texts, (std::vector<QString>{"Zarvo FM", "Zarvo FM", "Synthesizer Workstation",
                                           "Version 1.0", "Initializing Memory..."}));

    struct Case {
        double percent;
        double right;
    };
    // The argument is a fraction from 0 to 1, in spite of its name. The bar starts at 52 and is
    // 296 wide when full, so 0.05 ends at 52 + 14.8 = 66.8 and 0.4 at 52 + 118.4 = 170.4.
    for (const auto& c : {Case{0.0, 52.0}, Case{0.05, 66.8}, Case{0.4, 170.4}, Case{1.0, 348.0}}) {
        splash.update_progress(c.percent, "JIT: Delay...");
        const QRectF bar = splash.progress_bar->rect();
        EXPECT_DOUBLE_EQ(bar.left(), 52.0);
        EXPECT_NEAR(bar.right(), c.right, 1e-9) << c.percent;
        EXPECT_EQ(bar.top(), 182.0);
        EXPECT_EQ(bar.bottom(), 198.0);
    }
    EXPECT_EQ(splash.loading_text->text(), "JIT: Delay...");
    // The status line stays centred on x = 190 whatever its length.
    const QRectF line = splash.loading_text->sceneBoundingRect();
    EXPECT_NEAR(line.center().x(), 190.0, 0.5);
}

TEST(ProgramLaunch, DashboardReplacesTheSplashAtItsTopLeftCorner) {
    testing::qt_app();
    testing::TempWorkingFolder home;
    auto program = launch_program();
    CompactFMSynthGUI& gui = *program->gui;
    int exits = 0;
    gui.exit_process = [&exits] { ++exits; };

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The dashboard is built in the window that held the splash, so the program's root and the
    // dashboard's root are one widget.
    EXPECT_EQ(gui.root, program->root.get());
    // The test screen is smaller than the window: the corner moves just enough to fit.
    const QPoint splash_corner((screen.width() - 400) / 2, (screen.height() - 250) / 2);
    EXPECT_EQ(gui.root->geometry(),
              QRect(fit_on_screen(splash_corner, QSize(1000, 590),
                                  QGuiApplication::primaryScreen()->availableGeometry()),
                    QSize(1000, 590)));
    EXPECT_TRUE(gui.root->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(gui.root->windowTitle(), "Zarvo FM - Dashboard");
    // Only the dashboard's frame is left of the window's children: the splash is gone.
    const auto children = gui.root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Stops the test on a wrong count, because the next line reads the first child.
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0], gui.outer_frame);
    EXPECT_EQ(gui.title_label->text(), "Zarvo FM - Compact");
    EXPECT_EQ(gui.close_btn->text(), "X");
    EXPECT_TRUE(gui.audio->playing.load());

    gui.quit_app();
    EXPECT_EQ(exits, 1);
}

// Where every panel stands in its window.
std::vector<std::pair<QString, QRect>> panel_places(const CompactFMSynthGUI& gui) {
    std::vector<std::pair<QString, QRect>> places;
    // The search goes through all levels, so nested panels count too. Places are relative to the
    // root window, which lets two dashboards compare equal wherever their windows stand on the
    // screen. The order of the search is part of the comparison as well.
    for (QGroupBox* panel : gui.main_container->findChildren<QGroupBox*>())
        places.emplace_back(panel->title(),
                            QRect(panel->mapTo(gui.root, QPoint(0, 0)), panel->size()));
    return places;
}

TEST(DashboardLayout, TheSameOnANewWindowAsAfterTheSplash) {
    // The first dashboard of the process: the toolkit's own default font is still in force
    // when the window is made, as on a fresh start.
    testing::qt_app();
    testing::TempWorkingFolder home;
    std::vector<std::pair<QString, QRect>> plain;
    {
        // The inner scope destroys this dashboard before the launch below makes the next one; only
        // the list of places is kept.
        CompactFMSynthGUI gui;
        // Pending layout work runs in the event loop, so the places are read only after it has had
        // a turn.
        QApplication::processEvents();
        plain = panel_places(gui);
    }
    ProgramOptions no_midi;
    no_midi.midi = false;
    auto program = launch_program(no_midi);
    program->gui->exit_process = [] {};
    QApplication::processEvents();
    EXPECT_EQ(panel_places(*program->gui), plain);
}

TEST(DashboardWithoutSound, ComesUpAndQuitsWhenTheMixerCannotOpen) {
    testing::qt_app();
    testing::TempWorkingFolder home;
    // The variable may be unset, and a std::string must not be made from a null pointer, hence the
    // check before the copy.
    const std::string driver = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    // Set before the dashboard is made, because the constructor is what tries to open the mixer.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    ::testing::internal::CaptureStdout();
    CompactFMSynthGUI gui;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Put back before the first check, so the other tests in this process find the usual driver
    // even if a check here fails.
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    EXPECT_NE(out.find("Audio init error: "), std::string::npos) << out;
    EXPECT_FALSE(gui.audio->device_open());

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier);
    QApplication::sendEvent(gui.root, &press);
    // Key tracking does not depend on the mixer: the press is still recorded with no device open.
    EXPECT_EQ(gui.keyboard->pressed_keys, std::set<std::string>{"z"});
    int exits = 0;
    gui.exit_process = [&exits] { ++exits; };
    gui.quit_app();
    EXPECT_EQ(exits, 1);
}

TEST_F(DashboardTest, DraggingTheTitleBarOrItsLabelMovesTheWindow) {
    for (QWidget* handle :
         {static_cast<QWidget*>(gui->title_bar), static_cast<QWidget*>(gui->title_label)}) {
        // Read again for each handle, since the first drag has already moved the window.
        const QPoint start = gui->root->pos();
        send_mouse(handle, QEvent::MouseButtonPress, {10, 5}, Qt::LeftButton, Qt::LeftButton);
        send_mouse(handle, QEvent::MouseMove, {30, 15}, Qt::NoButton, Qt::LeftButton);
        // The grab was at (10, 5), so a motion to (30, 15) moves the window by (20, 10).
        EXPECT_EQ(gui->root->pos(), start + QPoint(20, 10));
        // The widget moved with the window, so the next motion is measured from the same grab
        // point.
        send_mouse(handle, QEvent::MouseMove, {12, 7}, Qt::NoButton, Qt::LeftButton);
        // Seen from the moved widget, (12, 7) is 2 right and 2 down of the grab point, which
        // brings the total to (22, 12).
        EXPECT_EQ(gui->root->pos(), start + QPoint(22, 12));
        send_mouse(handle, QEvent::MouseButtonRelease, {12, 7}, Qt::LeftButton, Qt::NoButton);
        // Motion without the button held is no drag.
        send_mouse(handle, QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(gui->root->pos(), start + QPoint(22, 12));
        EXPECT_EQ(gui->root->size(), QSize(1000, 590));
    }
}

TEST_F(DashboardTest, PressingTheCloseButtonStartsNoDrag) {
    const QPoint start = gui->root->pos();
    // A marker value: if the press on the button reached the drag code, the origin would be
    // overwritten. No release is sent either, so the button is not clicked and the exit count
    // stays at zero.
    gui->drag_origin = QPoint(-1, -1);
    send_mouse(gui->close_btn, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(gui->close_btn, QEvent::MouseMove, {40, 30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(gui->drag_origin, QPoint(-1, -1));
    EXPECT_EQ(gui->root->pos(), start);
    EXPECT_EQ(exits, 0);
}

TEST_F(DashboardTest, CloseButtonQuits) {
    gui->close_btn->click();
    expect_shut_down();
}

TEST_F(DashboardTest, WindowManagerCloseRequestQuitsLikeTheCloseButton) {
    // close() sends the window a close event, as a request from the window manager does.
    gui->root->close();
    expect_shut_down();
}

TEST_F(DashboardTest, QuittingWhileRecordingWritesTheTake) {
    const fs::path folder = home.path() / "takes";
    fs::create_directories(folder);
    gui->recorder->output_dir = folder;
    gui->recorder->start();
    // Samples are interleaved stereo, so 512 frames take 1024 floats; add_samples is given the
    // frame count.
    const std::vector<float> block(2 * 512, 0.5f);
    gui->recorder->add_samples(block.data(), 512);

    gui->quit_app();
    expect_shut_down();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("recording_", 0), 0u);
    const auto size = fs::file_size(files[0]);
    // A 44-byte header and 512 frames of 4 bytes make 2092 bytes. This is a lower bound because
    // the running stream may add blocks of its own to the take.
    EXPECT_GE(size, 44u + 512u * 4u);
    EXPECT_EQ((size - 44) % (512 * 4), 0u);  // whole blocks of 16-bit stereo frames
}

// Logout, Ctrl+C and a closed terminal quit as the close request does: the running take is
// finished under its usual name first.
TEST_F(DashboardTest, TermIntAndHupQuitLikeTheCloseRequestAndKeepTheTake) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A dashboard that has quit cannot be used for the next signal, so each pass builds a new
        // one and sets the counter and the hook again.
        gui = std::make_unique<CompactFMSynthGUI>();
        exits = 0;
        gui->exit_process = [this] { ++exits; };
        // Lives for one pass only. Its callback reads gui through the fixture, so it quits the
        // dashboard of the current pass.
        QuitOnSignals quit_on_signals([this] { gui->quit_app(); });
        // One folder for each signal, so a take from an earlier pass cannot upset the count of one
        // file.
        const fs::path folder = home.path() / ("takes_" + std::to_string(signal));
        fs::create_directories(folder);
        gui->recorder->output_dir = folder;
        ASSERT_TRUE(gui->recorder->start());
        const std::vector<float> block(2 * 512, 0.5f);
        gui->recorder->add_samples(block.data(), 512);

        ASSERT_EQ(::raise(signal), 0);
        ::raise(signal);  // a second one while quitting changes nothing
        // The quit is carried out from the event loop, so the loop is run until the exit is
        // counted. The limit of 5 seconds turns a lost signal into a failed check and not an
        // endless wait.
        QElapsedTimer clock;
        clock.start();
        while (exits == 0 && clock.elapsed() < 5000) QApplication::processEvents();
        expect_shut_down();
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u) << signal;
        EXPECT_EQ(files[0].filename().string().rfind("recording_", 0), 0u) << files[0];
        // A take finished by the quit itself keeps its plain name, without the ending for a
        // recovered one.
        EXPECT_FALSE(files[0].filename().string().ends_with("_recovered.wav"));
    }
}

TEST_F(DashboardTest, KeysPlayAndAutoRepeatNeverRestartsTheNote) {
    send_key(QEvent::KeyPress, Qt::Key_Z);
    ASSERT_TRUE(sounding("z"));
    // Repeats that the toolkit marks, as release/press pairs, leave the note alone.
    send_key(QEvent::KeyRelease, Qt::Key_Z, 0, true);
    send_key(QEvent::KeyPress, Qt::Key_Z, 0, true);
    EXPECT_TRUE(sounding("z"));
    EXPECT_EQ(gui->keyboard->pressed_keys, std::set<std::string>{"z"});
    // Without the repeat mark this is a real release, and it ends the note.
    send_key(QEvent::KeyRelease, Qt::Key_Z);
    EXPECT_FALSE(sounding("z"));
    EXPECT_TRUE(gui->keyboard->pressed_keys.empty());
}

TEST_F(DashboardTest, ReleaseAfterShiftChangedTheSymbolStopsTheSameNote) {
    // Both events carry this same scan code. It is what ties the release to the press, since the
    // symbol has changed from comma to less-than in between.
    constexpr quint32 comma_scan_code = 59;
    send_key(QEvent::KeyPress, Qt::Key_Comma, comma_scan_code);
    ASSERT_TRUE(sounding("comma"));
    send_key(QEvent::KeyRelease, Qt::Key_Less, comma_scan_code);  // Shift went down meanwhile
    EXPECT_FALSE(sounding("comma"));
    // A shifted punctuation key on its own plays nothing.
    send_key(QEvent::KeyPress, Qt::Key_Less, 0);
    EXPECT_TRUE(gui->keyboard->pressed_keys.empty());
}

TEST_F(DashboardTest, LosingTheKeyboardLetsGoOfHeldKeys) {
    send_key(QEvent::KeyPress, Qt::Key_Z);
    send_key(QEvent::KeyPress, Qt::Key_X);
    // Once another window has the keyboard, the releases of Z and X would not arrive here, and the
    // notes would sound on.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(gui->root, &deactivate);
    EXPECT_FALSE(sounding("z"));
    EXPECT_FALSE(sounding("x"));
    EXPECT_TRUE(gui->keyboard->pressed_keys.empty());
}

TEST_F(DashboardTest, PanicSilencesAndForgetsTheKeysThatAreDown) {
    send_key(QEvent::KeyPress, Qt::Key_Z);
    ::testing::internal::CaptureStdout();
    // The output is captured only to keep the panic message out of the test log; its text is not
    // checked here.
    gui->panic();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sounding("z"));
    EXPECT_TRUE(gui->keyboard->pressed_keys.empty());
    send_key(QEvent::KeyRelease, Qt::Key_Z);  // ignored
    send_key(QEvent::KeyPress, Qt::Key_Z);    // a fresh press plays again
    EXPECT_TRUE(sounding("z"));
}

TEST_F(DashboardTest, StartupPushesParametersIntoTheEngineAndBuildsTheScale) {
    // 34 keys have the indexes 0 to 33, so the right bracket checked next is the last one.
    EXPECT_EQ(KEY_MAP.size(), 34u);
    EXPECT_EQ(note_index("bracketright"), 33);
    // The lowest note is middle C as rounded to two decimals. The tolerance is too tight for the
    // unrounded 261.6256.
    EXPECT_NEAR(gui->keyboard->scale_freqs.at(0), 261.63, 1e-9);
    // Taken after the keyboard checks and held to the end of the test, since the lines below read
    // the engine itself.
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_EQ(gui->synth->master_volume, 1.0);  // the `vol` default, not the engine's own 0.7
    EXPECT_EQ(gui->synth->voices.size(), 6u);
}

TEST_F(DashboardTest, AFirstStartFindsTheFactoryBankInItsNewPresetsFolder) {
    const std::vector<std::string> list = gui->preset_manager->get_preset_list();
    // The fixture's folder is new, so the presets found here were put there by this start. The
    // count is a minimum, which lets the bank grow.
    EXPECT_GE(list.size(), 16u);
    EXPECT_NE(std::find(list.begin(), list.end(), "Deep Sub Bass"), list.end());
}

}  // namespace
}  // namespace zarvo
