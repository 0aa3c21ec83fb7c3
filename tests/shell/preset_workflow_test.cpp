// The preset bar of the real dashboard, driven as a musician drives it: the "Save" button, the
// "Overwrite" box, choosing a list entry, keys during a load.
#include "shell/preset_workflow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <fstream>
#include <functional>

#include "controls/read_only_list.h"
#include "dashboard_fixture.h"
#include "params/param_ranges.h"
#include "params/parameter_binding.h"
#include "preset_store/json_reader.h"
#include "preset_store/preset_manager.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

class PresetBarTest : public testing::DashboardFixture {
  protected:
    void SetUp() override {
        DashboardFixture::SetUp();
        gui->handlers->console_line = [this](const std::string& line) { console.push_back(line); };
        messages.clear();
    }

    fs::path file_of(const std::string& name) { return home.path() / "presets" / (name + ".json"); }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(file_of(name), std::ios::binary) << text;
        gui->presets->refresh_preset_list();
    }
    JsonValue stored(const std::string& name, const char* parameter) {
        return *read_json_file(file_of(name).string()).find("settings")->find(parameter);
    }
    // Scripted name choices: template 5 (a phrase), then these phrase numbers in turn.
    void next_names_are_phrases(std::vector<long long> phrases) {
        gui->presets->pick_name = [phrases, calls = 0](long long, long long) mutable {
            const long long pick = calls % 2 == 0 ? 5 : phrases[(calls / 2) % phrases.size()];
            ++calls;
            return pick;
        };
    }
    void click_save() { QTest::mouseClick(gui->presets->bar->save_button, Qt::LeftButton); }
    void choose(const std::string& name) {
        const int index = gui->presets->bar->list->findText(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        gui->presets->bar->list->setCurrentIndex(index);
        emit gui->presets->bar->list->activated(index);
    }
    std::string shown() { return gui->presets->bar->list->currentText().toStdString(); }
    // Runs the event loop until the sweep has handed its settings to the engine.
    void finish_sweep() {
        QElapsedTimer clock;
        clock.start();
        while (gui->handlers->block_updates && clock.elapsed() < 10000)
            QApplication::processEvents();
        ASSERT_FALSE(gui->handlers->block_updates) << "the sweep did not end";
    }
    double engine_volume() {
        std::lock_guard lock(gui->synth->mutex);
        return gui->synth->master_volume;
    }

    std::vector<std::string> console;
};

TEST_F(PresetBarTest, AFreshSaveHoldsEveryParameterInOrderAndLoadsBack) {
    EXPECT_EQ(shown(), "");  // the factory bank is listed, nothing is chosen yet
    next_names_are_phrases({2});
    var("fm").set(7.25);
    var("scale").set("blues");
    var("algorithm").set(11);
    click_save();

    EXPECT_EQ(messages, std::vector<QString>{"info|Saved|Preset Cold Neon River saved!"});
    EXPECT_EQ(shown(), "Cold Neon River");
    const JsonValue file = read_json_file(file_of("Cold Neon River").string());
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.find("settings")->as_object()) keys.push_back(key);
    EXPECT_EQ(keys, gui->model->vars.names());
    EXPECT_EQ(keys.size(), PARAMETER_COUNT);

    var("fm").set(1.0);
    var("scale").set("major");
    var("algorithm").set(0);
    choose("Cold Neon River");
    finish_sweep();
    EXPECT_EQ(var("fm").get_double(), 7.25);
    EXPECT_EQ(var("scale").get_string(), "blues");
    EXPECT_EQ(var("algorithm").get_int(), 11);
    EXPECT_EQ(gui->panels.fm->algorithm_list->currentIndex(), 11);
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_EQ(gui->synth->voices[0].fm_amount, 7.25);
}

TEST_F(PresetBarTest, ChoosingAPresetSweepsTheKnobsWhileTheEngineWaitsForTheLastStep) {
    write_file("Quiet", R"({"settings": {"vol": 0.2, "key": "A"}})");
    std::vector<double> engine;
    bool indicator_seen = false;
    var("vol").add_listener([&] {
        if (engine.empty()) {
            // Step 0 is written while the indicator, the busy cursor and both guards are up.
            indicator_seen = !gui->presets->bar->list->isEnabled() &&
                             !gui->presets->bar->save_button->isEnabled() &&
                             !gui->presets->bar->loading_label->isHidden() &&
                             !gui->presets->bar->loading_bar->isHidden() &&
                             gui->handlers->loading &&
                             gui->root->cursor().shape() == Qt::BusyCursor;
        }
        engine.push_back(engine_volume());
    });
    const int draws = control("vol")->draw_count();
    choose("Quiet");
    EXPECT_TRUE(indicator_seen);
    // Cleaned up at once: the bar is usable again, only the guard stays for the sweep.
    EXPECT_TRUE(gui->presets->bar->list->isEnabled() &&
                gui->presets->bar->save_button->isEnabled());
    EXPECT_TRUE(gui->presets->bar->loading_label->isHidden() &&
                gui->presets->bar->loading_bar->isHidden());
    EXPECT_NE(gui->root->cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(gui->handlers->loading);
    EXPECT_TRUE(gui->handlers->block_updates);
    EXPECT_EQ(var("key").get_string(), "A");  // texts at once

    finish_sweep();
    EXPECT_EQ(control("vol")->draw_count() - draws, 36);  // steps 0 … 35, each one drawn
    EXPECT_EQ(engine, std::vector<double>(36, 1.0));
    EXPECT_EQ(engine_volume(), 0.2);
    EXPECT_EQ(var("preset_name").get_string(), "Quiet");
}

TEST_F(PresetBarTest, OlderFilesTextsAndBrokenValues) {
    // An older flat file: its volume key wins; numeric text glides, other text is left alone,
    // non-finite numbers are skipped and named, the REC switch stays as it is.
    write_file("Old", R"({"vol": 0.9, "master_volume": 0.5, "mix": "0.25", "fm": "loud",)"
                      R"( "ratio": NaN, "feedback": -Infinity, "recording": true,)"
                      R"( "metadata": {"name": "Old"}})");
    choose("Old");
    finish_sweep();
    EXPECT_EQ(engine_volume(), 0.5);
    EXPECT_EQ(var("mix").get_double(), 0.25);
    EXPECT_EQ(var("fm").get_double(), 5.0);
    EXPECT_EQ(var("ratio").get_double(), 2.0);
    EXPECT_EQ(var("feedback").get_double(), 0.5);
    EXPECT_FALSE(var("recording").get_bool());
    EXPECT_EQ(console,
              std::vector<std::string>{"Preset values skipped (not finite): feedback, ratio"});

    // Files that are missing, not JSON, not an object or empty leave everything as it was.
    write_file("List", "[1, 2]");
    write_file("Empty", "{}");
    write_file("Broken", "{\"settings\": ");
    for (const char* name : {"Missing", "List", "Empty", "Broken"}) {
        gui->presets->load_preset(name);
        EXPECT_FALSE(gui->handlers->block_updates) << name;
        EXPECT_EQ(var("preset_name").get_string(), "Old") << name;
    }
}

TEST_F(PresetBarTest, OverwriteSavesOverTheSelectionOrUnderANewName) {
    write_file("Mine", R"({"settings": {}})");
    find<QCheckBox>("Overwrite")->click();
    ASSERT_TRUE(var("preset_overwrite").get_bool());
    var("vol").set(0.4);
    gui->presets->bar->list->setCurrentIndex(gui->presets->bar->list->findText("Mine"));
    const std::size_t presets = gui->preset_manager->get_preset_list().size();
    click_save();
    EXPECT_EQ(gui->preset_manager->get_preset_list().size(), presets);
    EXPECT_EQ(shown(), "Mine");
    EXPECT_EQ(stored("Mine", "vol"), JsonValue(0.4));

    // Nothing selected: a new name, even with "Overwrite" on; a name already stored is drawn
    // again rather than replaced.
    gui->presets->bar->list->setCurrentIndex(-1);
    write_file("Midnight Echoes", R"({"settings": {}})");
    next_names_are_phrases({0, 1});
    click_save();
    EXPECT_EQ(shown(), "Broken Circuit Dreams");
    EXPECT_TRUE(read_json_file(file_of("Midnight Echoes").string())
                    .find("settings")
                    ->as_object()
                    .empty());  // left as it was
    EXPECT_EQ(gui->preset_manager->get_preset_list().size(), presets + 2);
}

// A save that fails (no presets folder, or `presets` a plain file) says so in a box and leaves
// the list, its text and the preset name as they were.
TEST_F(PresetBarTest, AFailedSaveShowsAnErrorAndLeavesTheListAsItWas) {
    const fs::path folder = home.path() / "presets";
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    for (const Case& c : {Case{"no folder", [&] { fs::remove_all(folder); }},
                          Case{"a plain file", [&] {
                                   fs::remove_all(folder);
                                   std::ofstream(folder) << "not a folder";
                               }}}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_file("Kept", R"({"settings": {}})");
        choose("Kept");
        finish_sweep();
        const int entries = gui->presets->bar->list->count();
        ASSERT_GT(entries, 0);
        c.spoil();
        messages.clear();
        next_names_are_phrases({3});
        click_save();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_TRUE(messages[0].startsWith(
            "error|Error|Preset Quantum FM Playground could not be saved:\n"))
            << messages[0].toStdString();
        EXPECT_EQ(gui->presets->bar->list->count(), entries) << c.what;
        EXPECT_EQ(shown(), "Kept") << c.what;
        EXPECT_EQ(var("preset_name").get_string(), "Kept") << c.what;
        fs::remove_all(folder);
    }
    fs::create_directories(folder);
    messages.clear();
    var("preset_name").set("   ");
    gui->presets->save_preset();  // an empty name saves nothing
    EXPECT_TRUE(messages.empty());
}

TEST_F(PresetBarTest, KeysDuringTheSweepReleaseButDoNotStart) {
    key(QEvent::KeyPress, Qt::Key_Z);
    ASSERT_TRUE(sounding("z"));
    write_file("Soft", R"({"settings": {"vol": 0.3}})");
    choose("Soft");
    key(QEvent::KeyPress, Qt::Key_X);
    key(QEvent::KeyRelease, Qt::Key_Z);
    EXPECT_FALSE(sounding("x"));
    EXPECT_FALSE(sounding("z"));
    finish_sweep();
    key(QEvent::KeyPress, Qt::Key_X);  // playable again once the sound has arrived
    EXPECT_TRUE(sounding("x"));
}

TEST_F(PresetBarTest, ChoosingAnotherPresetMidSweepTakesOverFromTheValuesReached) {
    write_file("Low", R"({"settings": {"vol": 0.1}})");
    write_file("High", R"({"settings": {"vol": 0.9}})");
    int applied = 0;
    gui->handlers->draw_algo = [&](int) { ++applied; };  // once per apply_initial_settings
    choose("Low");
    QElapsedTimer clock;
    clock.start();
    while (var("vol").get_double() > 0.7 && clock.elapsed() < 5000) QApplication::processEvents();
    const double reached = var("vol").get_double();
    choose("High");
    EXPECT_EQ(var("vol").get_double(), reached);
    finish_sweep();
    QElapsedTimer linger;
    linger.start();
    while (linger.elapsed() < 100) QApplication::processEvents();  // a stray step would show
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(engine_volume(), 0.9);
    EXPECT_EQ(var("preset_name").get_string(), "High");
}

// "Save" while the controls still sweep stores the preset being loaded, not a blend; the load
// leaves the "Overwrite" box as it is, whatever the file holds.
TEST_F(PresetBarTest, SaveDuringTheSweepStoresThePresetBeingLoaded) {
    write_file("Target", R"({"settings": {"vol": 0.2, "fm": 10.0, "algorithm": 7,)"
                         R"( "preset_overwrite": false}})");
    find<QCheckBox>("Overwrite")->click();
    ASSERT_TRUE(var("preset_overwrite").get_bool());
    var("vol").set(0.9);
    var("fm").set(1.0);
    choose("Target");
    EXPECT_TRUE(var("preset_overwrite").get_bool());
    EXPECT_TRUE(find<QCheckBox>("Overwrite")->isChecked());
    QElapsedTimer clock;
    clock.start();
    while (var("vol").get_double() > 0.7 && clock.elapsed() < 5000) QApplication::processEvents();
    ASSERT_TRUE(gui->handlers->block_updates) << "the sweep ended before the test could save";
    ASSERT_TRUE(gui->presets->bar->save_button->isEnabled());
    click_save();
    EXPECT_EQ(shown(), "Target");
    EXPECT_EQ(stored("Target", "vol"), JsonValue(0.2));
    EXPECT_EQ(stored("Target", "fm"), JsonValue(10.0));
    EXPECT_EQ(stored("Target", "algorithm"), JsonValue(7LL));
    EXPECT_EQ(stored("Target", "preset_overwrite"), JsonValue(true));
    finish_sweep();
    EXPECT_EQ(var("vol").get_double(), 0.2);
}

// Every preset stores "hold": loading one that turns Hold off lets go of the notes that only Hold
// was keeping, as unticking the box does.
TEST_F(PresetBarTest, ALoadThatTurnsHoldOffReleasesWhatHoldKept) {
    find<QCheckBox>("Hold")->click();
    ASSERT_TRUE(var("hold").get_bool());
    key(QEvent::KeyPress, Qt::Key_Z);
    key(QEvent::KeyRelease, Qt::Key_Z);
    key(QEvent::KeyPress, Qt::Key_X);
    ASSERT_TRUE(sounding("z"));
    write_file("Plain", R"({"settings": {"hold": false, "vol": 0.5}})");
    choose("Plain");
    EXPECT_FALSE(find<QCheckBox>("Hold")->isChecked());
    EXPECT_FALSE(sounding("z"));
    EXPECT_TRUE(sounding("x"));  // still down
    finish_sweep();
    key(QEvent::KeyRelease, Qt::Key_X);
    EXPECT_FALSE(sounding("x"));
}

// Stored numbers beyond what a control can set are clamped to its range, with one console line
// naming them: nothing downstream meets -1e300 (readouts, integer reads, the keys' octave).
TEST_F(PresetBarTest, StoredNumbersAreClampedToTheirControlsRanges) {
    write_file("Wild", R"({"settings": {"vol": 7.5, "fm": -3, "algorithm": -1e300,)"
                       R"( "osc1_freq_hz": -1e300, "octave": 1000, "arp_rate": 1e300,)"
                       R"( "osc1_fine": "250", "mix": 0.25}})");
    choose("Wild");
    finish_sweep();
    EXPECT_EQ(var("vol").get_double(), 1.0);
    EXPECT_EQ(var("fm").get_double(), 0.0);
    EXPECT_EQ(var("algorithm").get_int(), 0);
    EXPECT_EQ(var("osc1_freq_hz").get_double(), 20.0);
    EXPECT_EQ(var("octave").get_int(), 8);
    EXPECT_EQ(var("arp_rate").get_double(), 20.0);
    EXPECT_EQ(var("osc1_fine").get_int(), 100);
    EXPECT_EQ(var("mix").get_double(), 0.25);
    EXPECT_EQ(gui->panels.osc[0]->hz_label->text(), "20 Hz");
    EXPECT_EQ(console, std::vector<std::string>{"Preset values clamped to their range: vol, fm, "
                                                "algorithm, osc1_freq_hz, osc1_fine, octave, "
                                                "arp_rate"});
    key(QEvent::KeyPress, Qt::Key_Z);  // the top octave still plays
    EXPECT_TRUE(sounding("z"));
    key(QEvent::KeyRelease, Qt::Key_Z);

    // Every numeric parameter at either end of the doubles: each lands on an end of its range,
    // or, without a control, is taken as it is; no handler reports an error, now or at a later
    // load, and a save writes back what the controls show.
    for (const double extreme : {-1e300, 1e300}) {
        console.clear();
        std::string settings;
        for (const Parameter& p : gui->model->vars) {
            if (p.kind() != ParamKind::real && p.kind() != ParamKind::integer) continue;
            settings += (settings.empty() ? "\"" : ", \"") + p.name() +
                        "\": " + (extreme < 0 ? "-1e300" : "1e300");
        }
        write_file("Extreme", "{\"settings\": {" + settings + "}}");
        choose("Extreme");
        finish_sweep();
        for (const Parameter& p : gui->model->vars) {
            const auto range = param_range(p.name());
            if (!range) continue;
            EXPECT_EQ(p.get_double(), extreme < 0 ? range->min : range->max) << p.name();
        }
        ASSERT_EQ(console.size(), 1u) << console.back();
        EXPECT_TRUE(console[0].starts_with("Preset values clamped to their range: vol, "));
        choose("Wild");
        finish_sweep();
        EXPECT_EQ(console.size(), 2u) << console.back();
    }
}

TEST_F(PresetBarTest, TheOverlayCoversTheWindowOnlyWhileALoadIsSetUp) {
    gui->presets->overlay_enabled = true;  // the offscreen platform makes no translucent window
    write_file("Dim", R"({"settings": {"vol": 0.6}})");
    bool covered = false;
    var("vol").add_listener([&] {
        QWidget* overlay = gui->presets->loading_overlay;
        if (!covered && overlay) {
            covered = overlay->geometry() == gui->root->frameGeometry() &&
                      overlay->findChild<QLabel*>()->text() == "Ładowanie presetu...";
        }
    });
    choose("Dim");
    EXPECT_TRUE(covered);
    EXPECT_EQ(gui->presets->loading_overlay, nullptr);
    finish_sweep();
}

}  // namespace
}  // namespace zarvo
