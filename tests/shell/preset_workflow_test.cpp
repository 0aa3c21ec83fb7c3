#include "shell/preset_workflow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chain/poly_fm_synth.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "preset_store/json_reader.h"
#include "preset_store/preset_manager.h"
#include "qt_test_app.h"
#include "shell/keyboard_performance.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

// The preset bar on a bare window, over a real store, parameter set and synthesizer.
class PresetWorkflowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    PresetWorkflowTest()
        : folder(fs::temp_directory_path() /
                 ("zarvo-workflow-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          store((folder / "presets").string(), store_console),
          synth(44100, 6, false),
          binding(make_model(), synth),
          workflow(&window, store, binding) {
        combo = new QComboBox(&window);
        save_btn = new QPushButton("Save", &window);
        label = new QLabel("Loading preset…", &window);
        bar = new QProgressBar(&window);
        label->hide();
        bar->hide();
        workflow.preset_combo = combo;
        workflow.preset_save_btn = save_btn;
        workflow.loading_label = label;
        workflow.loading_bar = bar;
        workflow.show_info = [this](const QString& title, const QString& text) {
            boxes.push_back((title + ": " + text).toStdString());
        };
        binding.console_line = [this](const std::string& line) { console.push_back(line); };
        binding.apply_initial_settings();
    }
    ~PresetWorkflowTest() override { fs::remove_all(folder); }

    ParameterModel& make_model() {
        model.add_layout_parameters();
        return model;
    }
    Parameter& var(const char* name) { return model.vars[name]; }
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(folder / "presets" / (name + ".json"), std::ios::binary) << text;
    }
    // Runs the event loop until the sweep has handed its settings to the engine.
    void finish_sweep() {
        QElapsedTimer clock;
        clock.start();
        while (binding.block_updates && clock.elapsed() < 10000) QApplication::processEvents();
        ASSERT_FALSE(binding.block_updates) << "the sweep did not end";
    }
    // Scripted name choices: template 5 (a phrase), then phrase number `index`.
    void next_name_is_phrase(long long index) {
        workflow.pick_name = [index, calls = 0](long long, long long) mutable {
            return ++calls % 2 == 1 ? 5LL : index;
        };
    }

    fs::path folder;
    std::ostringstream store_console;
    PresetManager store;
    QWidget window;
    ParameterModel model;
    PolyFMSynth synth;
    ParameterBinding binding;
    PresetWorkflow workflow;
    QComboBox* combo;
    QPushButton* save_btn;
    QLabel* label;
    QProgressBar* bar;
    std::vector<std::string> boxes, console;
};

TEST_F(PresetWorkflowTest, AFreshSaveHoldsEveryParameterInOrderAndLoadsBack) {
    next_name_is_phrase(2);
    var("fm").set(7.25);
    var("scale").set("blues");
    var("algorithm").set(11);
    workflow.save_preset_auto();

    EXPECT_EQ(boxes, std::vector<std::string>{"Saved: Preset Cold Neon River saved!"});
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText().toStdString(), "Cold Neon River");
    const JsonValue file = read_json_file((folder / "presets" / "Cold Neon River.json").string());
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.find("settings")->as_object()) keys.push_back(key);
    EXPECT_EQ(keys, model.vars.names());

    var("fm").set(1.0);
    var("scale").set("major");
    var("algorithm").set(0);
    workflow.load_preset_selected();
    finish_sweep();
    EXPECT_EQ(var("fm").get_double(), 7.25);
    EXPECT_EQ(var("scale").get_string(), "blues");
    EXPECT_EQ(var("algorithm").get_int(), 11);
    EXPECT_EQ(synth.voices[0].fm_amount, 7.25);
    EXPECT_EQ(var("preset_name").get_string(), "Cold Neon River");
}

TEST_F(PresetWorkflowTest, LoadingSweepsTheKnobsWhileTheEngineWaitsForTheLastStep) {
    write_file("Quiet", R"({"settings": {"vol": 0.2, "key": "A"}})");
    workflow.refresh_preset_list();
    std::vector<double> knob, engine;
    bool indicator_seen = false;
    var("vol").add_listener([&] {
        if (knob.empty()) {
            // Step 0 is written while the indicator, the busy cursor and the guard are up.
            indicator_seen = !combo->isEnabled() && !save_btn->isEnabled() && !label->isHidden() &&
                             !bar->isHidden() && binding.loading &&
                             window.cursor().shape() == Qt::BusyCursor;
        }
        knob.push_back(var("vol").get_double());
        std::lock_guard lock(synth.mutex);
        engine.push_back(synth.master_volume);
    });
    workflow.load_preset("Quiet");
    EXPECT_TRUE(indicator_seen);
    // Cleaned up at once: only the guard stays for the sweep.
    EXPECT_TRUE(combo->isEnabled() && save_btn->isEnabled());
    EXPECT_TRUE(label->isHidden() && bar->isHidden());
    EXPECT_NE(window.cursor().shape(), Qt::BusyCursor);
    EXPECT_FALSE(binding.loading);
    EXPECT_TRUE(binding.block_updates);
    EXPECT_EQ(var("key").get_string(), "A");

    finish_sweep();
    ASSERT_EQ(knob.size(), 36u);
    EXPECT_EQ(engine, std::vector<double>(36, 1.0));
    EXPECT_EQ(knob.back(), 0.2);
    EXPECT_EQ(synth.master_volume, 0.2);
}

TEST_F(PresetWorkflowTest, OlderFilesTextsAndBrokenValues) {
    // An older flat file: its volume key wins; numeric text glides, other text is left alone,
    // non-finite numbers are skipped and named.
    write_file("Old", R"({"vol": 0.9, "master_volume": 0.5, "mix": "0.25", "fm": "loud",)"
                      R"( "ratio": NaN, "feedback": -Infinity, "recording": true,)"
                      R"( "metadata": {"name": "Old"}})");
    workflow.load_preset("Old");
    finish_sweep();
    EXPECT_EQ(synth.master_volume, 0.5);
    EXPECT_EQ(var("mix").get_double(), 0.25);
    EXPECT_EQ(var("fm").get_double(), 5.0);
    EXPECT_EQ(var("ratio").get_double(), 2.0);
    EXPECT_EQ(var("feedback").get_double(), 0.5);
    EXPECT_FALSE(var("recording").get_bool());
    EXPECT_EQ(console,
              std::vector<std::string>{"Preset values skipped (not finite): feedback, ratio"});

    // Files that are missing, no JSON, no object or empty leave everything as it was.
    write_file("List", "[1, 2]");
    write_file("Empty", "{}");
    write_file("Broken", "{\"settings\": ");
    var("preset_name").set("Old");
    for (const char* name : {"Missing", "List", "Empty", "Broken"}) {
        workflow.load_preset(name);
        EXPECT_FALSE(binding.block_updates) << name;
        EXPECT_EQ(var("preset_name").get_string(), "Old") << name;
    }
}

TEST_F(PresetWorkflowTest, OverwriteSavesOverTheSelectionOrUnderANewName) {
    write_file("Mine", R"({"settings": {}})");
    workflow.refresh_preset_list();
    var("preset_overwrite").set(true);
    var("vol").set(0.4);
    combo->setCurrentIndex(0);
    next_name_is_phrase(0);
    workflow.save_preset_auto();
    EXPECT_EQ(store.get_preset_list(), std::vector<std::string>{"Mine"});
    EXPECT_EQ(combo->currentText().toStdString(), "Mine");
    EXPECT_EQ(
        *read_json_file((folder / "presets" / "Mine.json").string()).find("settings")->find("vol"),
        JsonValue(0.4));

    // No selection: a new name, even with "Overwrite" on; a name already stored is not reused.
    combo->setCurrentIndex(-1);
    write_file("Midnight Echoes", R"({"settings": {}})");
    workflow.pick_name = [calls = 0](long long, long long) mutable {
        const long long script[] = {5, 0, 5, 1};  // a clash first, then a free phrase
        return script[calls++ % 4];
    };
    workflow.save_preset_auto();
    EXPECT_EQ(store.get_preset_list(),
              (std::vector<std::string>{"Broken Circuit Dreams", "Midnight Echoes", "Mine"}));
    EXPECT_EQ(combo->currentText().toStdString(), "Broken Circuit Dreams");
}

TEST_F(PresetWorkflowTest, AFailedSaveShowsNoBoxButTheAttemptedName) {
    fs::remove_all(folder / "presets");
    next_name_is_phrase(3);
    workflow.save_preset_auto();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->placeholderText().toStdString(), "Quantum FM Playground");
    var("preset_name").set("   ");
    workflow.save_preset();  // an empty name saves nothing
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PresetWorkflowTest, KeysDuringTheSweepReleaseButDoNotStart) {
    KeyboardPerformance keys(synth, model.vars, binding.loading, binding.block_updates);
    keys.on_key_press("z");
    write_file("Soft", R"({"settings": {"vol": 0.3}})");
    workflow.load_preset("Soft");
    keys.on_key_press("x");
    keys.on_key_release("z");
    {
        std::lock_guard lock(synth.mutex);
        EXPECT_TRUE(synth.active_voices.empty());
    }
    finish_sweep();
}

TEST_F(PresetWorkflowTest, ASecondLoadTakesOverTheSweep) {
    write_file("Low", R"({"settings": {"vol": 0.1}})");
    write_file("High", R"({"settings": {"vol": 0.9}})");
    int applied = 0;
    binding.show_feedback_knob = [&](bool) { ++applied; };  // once per apply_initial_settings
    workflow.load_preset("Low");
    QElapsedTimer clock;
    clock.start();
    while (var("vol").get_double() > 0.7 && clock.elapsed() < 5000) QApplication::processEvents();
    const double reached = var("vol").get_double();
    workflow.load_preset("High");
    EXPECT_EQ(var("vol").get_double(), reached);
    finish_sweep();
    QElapsedTimer linger;
    linger.start();
    while (linger.elapsed() < 100) QApplication::processEvents();  // a stray step would show
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(synth.master_volume, 0.9);
    EXPECT_EQ(var("preset_name").get_string(), "High");
}

TEST_F(PresetWorkflowTest, TheOverlayCoversTheWindowOnlyWhileALoadIsSetUp) {
    workflow.overlay_enabled = true;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    write_file("Dim", R"({"settings": {"vol": 0.6}})");
    bool covered = false;
    var("vol").add_listener([&] {
        if (!covered && workflow.loading_overlay) {
            covered = workflow.loading_overlay->geometry() == window.frameGeometry() &&
                      workflow.loading_overlay->findChild<QLabel*>()->text() ==
                          QStringLiteral("Ładowanie presetu...");
        }
    });
    workflow.load_preset("Dim");
    EXPECT_TRUE(covered);
    EXPECT_EQ(workflow.loading_overlay, nullptr);
    finish_sweep();
}

}  // namespace
}  // namespace zarvo
