// Driving the dashboard's controls with the mouse and the keyboard: frequency knobs, recording,
// the algorithm diagram, wheel and double-click, keys after clicks, and what the ear hears.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QMenu>
#include <QPen>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "audio/audio_recorder.h"
#include "audio/audio_stream.h"
#include "controls/categorized_target_selector.h"
#include "controls/option_menu.h"
#include "controls/read_only_list.h"
#include "controls/win95_knob.h"
#include "controls/win95_vertical_slider.h"
#include "dashboard_fixture.h"
#include "file_io/wav_stream_writer.h"
#include "params/parameter_binding.h"
#include "viz/algo_visualizer.h"

namespace zarvo {
namespace {

using Dashboard = testing::DashboardFixture;

void wheel(QWidget* w, int delta) {
    QWheelEvent event(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Clicks a button that opens a menu and closes the menu again as soon as it shows.
void click_menu_button(QPushButton* button) {
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(WindowPlacement, KeepsTheSplashCornerUnlessTheWindowWouldRunOffTheScreen) {
    struct Case {
        QRect screen;
        QPoint corner, placed;
    };
    const QSize window(1000, 590);
    for (const auto& c :
         {Case{{0, 0, 1920, 1080}, {760, 415}, {760, 415}},      // large: as the splash had it
          Case{{0, 0, 1366, 768}, {483, 259}, {366, 178}},       // just enough left and up
          Case{{0, 0, 1366, 768}, {100, 100}, {100, 100}},       // fits already
          Case{{1920, 0, 1280, 720}, {2060, 235}, {2060, 130}},  // a second screen
          Case{{0, 0, 800, 600}, {200, 175}, {0, 10}}}) {        // smaller than the window
        EXPECT_EQ(fit_on_screen(c.corner, window, c.screen), c.placed) << c.corner.x();
    }
}

TEST_F(Dashboard, FrequencyKnobTurnsLogarithmicallyAndFollowsPresetWrites) {
    auto* knob = control<Win95Knob>("osc1_freq_hz");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->log_params, std::make_pair(20.0, 20000.0));
    struct Case {
        double hz, position;
    };
    for (const auto& c : {Case{440.0, 0.44747}, Case{20.0, 0.0}, Case{0.0, 0.0}, Case{-5.0, 0.0},
                          Case{20000.0, 1.0}}) {
        var("osc1_freq_hz").set(c.hz);
        EXPECT_NEAR(knob->variable->get_double(), c.position, 1e-5) << c.hz;
    }
    var("osc1_freq_hz").set(440.0);
    EXPECT_NEAR(knob->value_to_angle(knob->variable->get_double()), 104.18, 0.01);
    var("osc1_freq_hz").set(30000.0);  // above the range: drawn at the end stop
    EXPECT_GT(knob->variable->get_double(), 1.0);
    EXPECT_DOUBLE_EQ(knob->value_to_angle(knob->variable->get_double()), -45.0);

    // 50 pixels upward is one decade, and each step reaches the engine through the tuning.
    var("osc1_freq_hz").set(20.0);
    drag(knob, knob->QWidget::width() / 2, 100, {75, 50});
    EXPECT_NEAR(var("osc1_freq_hz").get_double(), 200.0, 1e-9);
    EXPECT_EQ(gui->panels.osc[0]->hz_label->text(),
              QString::number(static_cast<long long>(var("osc1_freq_hz").get_double())) + " Hz");
    {
        std::lock_guard lock(gui->synth->mutex);
        EXPECT_NEAR(gui->synth->voices[0].osc1_fixed_freq, 200.0, 1e-9);
    }
    // A write from elsewhere (a preset) moves the knob and the label but calls no handler.
    var("osc1_freq_hz").set(1234.9);
    EXPECT_EQ(gui->panels.osc[0]->hz_label->text(), "1234 Hz");
    EXPECT_NEAR(knob->variable->get_double(), std::log(1234.9 / 20.0) / std::log(1000.0), 1e-12);
    {
        std::lock_guard lock(gui->synth->mutex);
        EXPECT_NEAR(gui->synth->voices[0].osc1_fixed_freq, 200.0, 1e-9);
    }
    // Double-click: back to the default frequency, through the handler.
    QTest::mouseDClick(knob, Qt::LeftButton, {}, QPoint(knob->QWidget::width() / 2, 30));
    EXPECT_NEAR(var("osc1_freq_hz").get_double(), 440.0, 1e-9);
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_NEAR(gui->synth->voices[0].osc1_fixed_freq, 440.0, 1e-9);
}

TEST_F(Dashboard, FineKnobMovesInWholeCentsIntoTheEngine) {
    auto* fine = control<Win95Knob>("osc1_fine");
    var("osc1_fine").set(5);
    drag(fine, fine->QWidget::width() / 2, 50, {49});
    EXPECT_EQ(var("osc1_fine").get_int(), 6);
    drag(fine, fine->QWidget::width() / 2, 50, {51});
    EXPECT_EQ(var("osc1_fine").get_int(), 4);
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_EQ(gui->synth->voices[0].osc1_cents, 4);
}

TEST_F(Dashboard, WheelAndDoubleClickGoThroughTheHandlers) {
    auto* vol = control<Win95Knob>("vol");
    wheel(vol, -120);
    EXPECT_NEAR(var("vol").get_double(), 0.99, 1e-12);
    {
        std::lock_guard lock(gui->synth->mutex);
        EXPECT_NEAR(gui->synth->master_volume, 0.99, 1e-12);
    }
    auto* release = control<Win95VerticalSlider>("mst_rel");
    QTest::mouseClick(release, Qt::LeftButton, {}, QPoint(12, 6));
    EXPECT_DOUBLE_EQ(var("mst_rel").get_double(), 5.0);
    QTest::mouseDClick(release, Qt::LeftButton, {}, QPoint(12, 6));
    EXPECT_DOUBLE_EQ(var("mst_rel").get_double(), 0.5);
    auto* octaves = control<Win95Knob>("arp_rate");
    wheel(octaves, 240);
    EXPECT_NEAR(var("arp_rate").get_double(), 5.38, 1e-12);
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_NEAR(gui->synth->arpeggiator.rate_hz, 5.38, 1e-12);
}

TEST_F(Dashboard, WheelOverThePresetListLoadsNothingAndKeepsTheEdits) {
    ASSERT_GT(gui->presets->bar->list->count(), 2);  // the factory bank
    gui->presets->bar->list->setCurrentIndex(1);
    var("fm").set(7.25);  // an edit not saved yet
    for (const int delta : {-120, -120, 120, 360}) {
        wheel(gui->presets->bar->list, delta);
        QApplication::processEvents();
        EXPECT_EQ(gui->presets->bar->list->currentIndex(), 1) << delta;
        EXPECT_FALSE(gui->handlers->block_updates) << delta;  // no sweep toward a preset
    }
    EXPECT_DOUBLE_EQ(var("fm").get_double(), 7.25);
    // Lists whose entries are plain settings still turn with the wheel.
    wheel(gui->panels.fm->algorithm_list, -120);
    EXPECT_EQ(var("algorithm").get_int(), 1);
}

TEST_F(Dashboard, AlgorithmDiagramFollowsTheList) {
    for (const int algorithm : {4, 9, 13, 0}) {
        gui->panels.fm->algorithm_list->showPopup();
        QAbstractItemView* view = gui->panels.fm->algorithm_list->view();
        view->scrollTo(view->model()->index(algorithm, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(algorithm, 0)).center());
        AlgoVisualizer reference(nullptr, 120, 70);
        reference.draw_algo(algorithm);
        const auto& shown = gui->panels.fm->diagram->items();
        ASSERT_EQ(shown.size(), reference.items().size()) << algorithm;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].points, reference.items()[i].points) << algorithm;
            EXPECT_EQ(shown[i].text, reference.items()[i].text) << algorithm;
        }
    }
    // A preset's algorithm selects its entry and redraws at the next full settings push.
    var("algorithm").set(6);
    gui->apply_initial_settings();
    EXPECT_EQ(gui->panels.fm->algorithm_list->currentIndex(), 6);
    EXPECT_TRUE(gui->panels.fm->feedback_knob->isVisible());
}

TEST_F(Dashboard, RecToggleStartsAndStopsATakeWithLampAndMessage) {
    gui->audio->stop();  // only the blocks the test hands over are captured
    const QColor lamp_off(0x50, 0x00, 0x00), lamp_on(0xff, 0x00, 0x00);
    EXPECT_EQ(gui->panels.record->lamp->brush().color(), lamp_off);

    QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
    EXPECT_TRUE(var("recording").get_bool());
    EXPECT_TRUE(gui->recorder->is_recording.load());
    EXPECT_EQ(gui->panels.record->rec_button->text(), "STOP");
    EXPECT_TRUE(gui->panels.record->rec_button->isChecked());
    EXPECT_EQ(gui->panels.record->lamp->brush().color(), lamp_on);
    EXPECT_EQ(gui->panels.record->lamp->pen().color(), lamp_on);
    const std::vector<float> block(1024, 0.25f);
    gui->recorder->add_samples(block.data(), 512);
    QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
    EXPECT_FALSE(var("recording").get_bool());
    EXPECT_EQ(gui->panels.record->rec_button->text(), "REC");
    EXPECT_EQ(gui->panels.record->lamp->brush().color(), lamp_off);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("info|Saved|Recording saved to:\nrecording_"))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(".wav"));

    // A take without a block is reported as failed.
    QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
    QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "error|Error|Recording failed or empty.");

    // "Dir": a chosen folder becomes the output folder; cancelling changes nothing.
    const auto start = gui->recorder->output_dir;
    QString asked_title, asked_start;
    gui->pick_folder = [&](const QString& title, const QString& from) {
        asked_title = title;
        asked_start = from;
        return QString();
    };
    QTest::mouseClick(find<QPushButton>("Dir"), Qt::LeftButton);
    EXPECT_EQ(asked_title, "Select Recording Folder");
    EXPECT_EQ(asked_start.toStdString(), start.string());
    EXPECT_EQ(gui->recorder->output_dir, start);
    gui->pick_folder = [this](const QString&, const QString&) {
        return QString::fromStdString((home.path() / "takes").string());
    };
    QTest::mouseClick(find<QPushButton>("Dir"), Qt::LeftButton);
    EXPECT_EQ(gui->recorder->output_dir, home.path() / "takes");
}

TEST_F(Dashboard, KillSilencesAndForgetsTheKeysThatAreDown) {
    key(QEvent::KeyPress, Qt::Key_Z);
    ASSERT_TRUE(sounding("z"));
    QTest::mouseClick(find<QPushButton>("KILL"), Qt::LeftButton);
    EXPECT_TRUE(gui->keyboard->pressed_keys.empty());
    EXPECT_FALSE(sounding("z"));
}

// A disk that fills during a take ends it there: the button and lamp go back, the box says why
// and where the recorded part went, and the file holds it.
TEST_F(Dashboard, ADiskThatFillsEndsTheTakeAndSaysWhereItWent) {
    gui->audio->stop();  // only the blocks the test hands over are captured
    const std::string refusal = "cannot write the spool: No space left on device";
    gui->recorder->spool_append = [&](WavStreamWriter& spool, const std::int16_t* pcm,
                                      std::size_t n) {
        if (spool.data_bytes() >= 3 * 2048) throw std::runtime_error(refusal);
        spool.append(pcm, n);
    };
    QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
    ASSERT_TRUE(gui->recorder->is_recording.load());
    const std::vector<float> block(1024, 0.25f);
    for (int b = 0; b < 5; ++b) gui->recorder->add_samples(block.data(), 512);
    QElapsedTimer clock;
    clock.start();
    while (var("recording").get_bool() && clock.elapsed() < 5000) QApplication::processEvents();

    EXPECT_FALSE(var("recording").get_bool());
    EXPECT_FALSE(gui->recorder->is_recording.load());
    EXPECT_FALSE(gui->panels.record->rec_button->isChecked());
    EXPECT_EQ(gui->panels.record->rec_button->text(), "REC");
    EXPECT_EQ(gui->panels.record->lamp->brush().color(), QColor(0x50, 0x00, 0x00));
    ASSERT_EQ(messages.size(), 1u);
    const QString prefix =
        QString::fromStdString("error|Recording stopped|Recording stopped early:\n" + refusal +
                               "\n\nWhat was recorded is saved in:\n" +
                               (gui->recorder->output_dir / "recording_").string());
    EXPECT_TRUE(messages[0].startsWith(prefix)) << messages[0].toStdString();
    const std::filesystem::path file =
        messages[0].mid(messages[0].lastIndexOf('\n') + 1).toStdString();
    EXPECT_EQ(std::filesystem::file_size(file), 44u + 3 * 2048);
}

// A REC that cannot start says why and leaves the button and the lamp as they were.
TEST_F(Dashboard, ARecThatCannotStartLeavesTheButtonAndLampAlone) {
    gui->audio->stop();
    std::filesystem::remove_all(gui->recorder->spool_dir);
    QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
    EXPECT_FALSE(var("recording").get_bool());
    EXPECT_FALSE(gui->recorder->is_recording.load());
    EXPECT_FALSE(gui->panels.record->rec_button->isChecked());
    EXPECT_EQ(gui->panels.record->rec_button->text(), "REC");
    EXPECT_EQ(gui->panels.record->lamp->brush().color(), QColor(0x50, 0x00, 0x00));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].toStdString(),
              "error|Error|Recording could not start:\ncannot create a file in " +
                  gui->recorder->spool_dir.string() + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(gui->recorder->spool_dir));
}

// KILL means silence with the arpeggiator on too: it forgets its keys, so nothing plays on by
// itself, and the keys released afterwards find nothing left to stop.
TEST_F(Dashboard, KillStopsARunningArpeggio) {
    gui->audio->stop();  // the test renders the blocks
    find<QCheckBox>("Arp")->click();
    ASSERT_TRUE(gui->synth->arpeggiator.enabled);
    key(QEvent::KeyPress, Qt::Key_Z);
    key(QEvent::KeyPress, Qt::Key_X);
    gui->synth->generate_samples(512);
    ASSERT_EQ(gui->synth->arpeggiator.held_notes.size(), 2u);
    ASSERT_EQ(gui->synth->active_voices.size(), 1u);

    QTest::mouseClick(find<QPushButton>("KILL"), Qt::LeftButton);
    EXPECT_TRUE(gui->synth->arpeggiator.held_notes.empty());
    for (int b = 0; b < 40; ++b) {  // two seconds: ten steps at the default rate
        gui->synth->generate_samples(512);
        ASSERT_TRUE(gui->synth->active_voices.empty()) << "block " << b;
    }
    key(QEvent::KeyRelease, Qt::Key_Z);
    key(QEvent::KeyRelease, Qt::Key_X);
    // A fresh key plays the arpeggio again.
    key(QEvent::KeyPress, Qt::Key_C);
    gui->synth->generate_samples(512);
    EXPECT_TRUE(sounding("c_arp_0"));
}

TEST_F(Dashboard, KeysKeepPlayingWhateverWasClickedLast) {
    // Each case clicks one kind of control, then plays the letter, punctuation and bracket keys:
    // every one sounds, and the clicked control takes none of them (nor Space or Enter).
    struct Case {
        const char* what;
        std::function<void()> click;
    };
    const std::vector<Case> cases = {
        {"knob", [&] { drag(control("vol"), 10, 20, {20}); }},
        {"fader",
         [&] {
             QTest::mouseClick(control("osc1_sus"), Qt::LeftButton, {}, {12, 30});
         }},
        {"check box",
         [&] {
             QTest::mouseClick(find<QCheckBox>("Ping"), Qt::LeftButton, {}, {5, 8});
         }},
        {"push button", [&] { QTest::mouseClick(find<QPushButton>("+"), Qt::LeftButton); }},
        {"list",
         [&] {
             ReadOnlyList* mode = nullptr;
             for (ReadOnlyList* list : all<ReadOnlyList>())
                 if (list->currentText() == "Up") mode = list;
             QTest::mouseClick(mode, Qt::LeftButton);
             mode->hidePopup();
             // A desktop hands the keyboard back to the window when a popup closes; the
             // offscreen platform leaves the closed popup active, so the test does it.
             gui->root->activateWindow();
             (void)QTest::qWaitForWindowActive(gui->root, 1000);
         }},
        {"option menu", [&] { click_menu_button(find<OptionMenu>("minor")); }},
        {"target menu", [&] { click_menu_button(all<CategorizedTargetSelector>().front()); }},
        {"rec toggle",
         [&] {
             QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
             QTest::mouseClick(gui->panels.record->rec_button, Qt::LeftButton);
         }},
    };
    const std::pair<int, const char*> keys[] = {{Qt::Key_D, "d"},
                                                {Qt::Key_U, "u"},
                                                {Qt::Key_Comma, "comma"},
                                                {Qt::Key_Semicolon, "semicolon"},
                                                {Qt::Key_Apostrophe, "apostrophe"},
                                                {Qt::Key_BracketLeft, "bracketleft"},
                                                {Qt::Key_Slash, "slash"}};
    for (const Case& c : cases) {
        c.click();
        QApplication::processEvents();
        const long long octave = var("octave").get_int();
        const std::string scale = var("scale").get_string(), mode = var("arp_mode").get_string();
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == nullptr || focus == gui->root) << c.what;
        for (const auto& [code, name] : keys) {
            key(QEvent::KeyPress, code);
            EXPECT_TRUE(sounding(name)) << c.what << " " << name;
            key(QEvent::KeyRelease, code);
        }
        for (const int code : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            key(QEvent::KeyPress, code);
            key(QEvent::KeyRelease, code);
        }
        EXPECT_EQ(var("octave").get_int(), octave) << c.what;
        EXPECT_EQ(var("scale").get_string(), scale) << c.what;
        EXPECT_EQ(var("arp_mode").get_string(), mode) << c.what;
        gui->panic();
    }
}

// Mean square of the left channel of the next few blocks.
double loudness(PolyFMSynth& synth, int blocks = 4) {
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b) {
        const std::vector<float> out = synth.generate_samples(512);
        for (std::size_t i = 0; i < out.size(); i += 2) sum += double(out[i]) * out[i];
    }
    return sum / (blocks * 512);
}
// Sign changes of the left channel over the next few blocks: brightness, roughly.
int crossings(PolyFMSynth& synth, int blocks = 4) {
    int count = 0;
    float last = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        const std::vector<float> out = synth.generate_samples(512);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            if ((out[i] < 0.0f) != (last < 0.0f)) ++count;
            last = out[i];
        }
    }
    return count;
}

TEST_F(Dashboard, TurningControlsChangesWhatIsHeard) {
    gui->audio->stop();  // the test renders the blocks itself
    key(QEvent::KeyPress, Qt::Key_Z);
    loudness(*gui->synth, 20);  // past the attack and decay

    // More FM: a brighter, busier wave.
    const int plain = crossings(*gui->synth);
    drag(control("fm"), 20, 150, {0});
    EXPECT_GT(crossings(*gui->synth), plain * 3 / 2);
    // Volume down to nothing: silence; a double-click brings it back.
    const double open = loudness(*gui->synth);
    ASSERT_GT(open, 1e-4);
    drag(control("vol"), 20, 0, {150});
    loudness(*gui->synth);  // the chain's tail
    EXPECT_LT(loudness(*gui->synth), open * 1e-6);
    QTest::mouseDClick(control("vol"), Qt::LeftButton, {}, {20, 20});
    loudness(*gui->synth);
    EXPECT_GT(loudness(*gui->synth), open * 0.5);
    // The filter closed down to its darkest: much quieter.
    drag(control("main_filter"), 16, 0, {300});
    loudness(*gui->synth);
    EXPECT_LT(loudness(*gui->synth), open * 0.5);
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

void choose_in_list(QComboBox* list, int index) {
    list->showPopup();
    QAbstractItemView* view = list->view();
    view->scrollTo(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(index, 0)).center());
}

TEST_F(Dashboard, ArpeggiatorListsWriteTheirParametersAndReachTheArpeggiator) {
    ReadOnlyList *mode = nullptr, *octaves = nullptr;
    for (ReadOnlyList* list : all<ReadOnlyList>()) {
        if (list->findText("Random") >= 0) mode = list;
        if (list->findText("5") == 4) octaves = list;
    }
    ASSERT_TRUE(mode && octaves);
    choose_in_list(mode, 3);
    choose_in_list(octaves, 2);
    EXPECT_EQ(var("arp_mode").get_string(), "Random");
    EXPECT_EQ(var("arp_oct").get_int(), 3);
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_EQ(gui->synth->arpeggiator.mode, "Random");
    EXPECT_EQ(gui->synth->arpeggiator.octave_range, 3);
}

TEST_F(Dashboard, PresetBarStaysOnTheGlobalPanelsBorderWhenTheWindowGrows) {
    QWidget* global = gui->presets->bar->parentWidget();
    const QPoint before = gui->presets->bar->pos();
    EXPECT_GT(before.x(), 40);  // right of the caption
    gui->root->resize(1300, 760);
    QApplication::processEvents();
    EXPECT_EQ(gui->presets->bar->parentWidget(), global);
    EXPECT_EQ(gui->presets->bar->pos(), before);
    EXPECT_TRUE(gui->presets->bar->isVisible());
}

}  // namespace
}  // namespace zarvo
