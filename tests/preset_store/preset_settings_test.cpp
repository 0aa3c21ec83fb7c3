#include "preset_store/preset_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "params/parameter_model.h"
#include "preset_store/json_reader.h"
#include "preset_store/preset_manager.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using Object = JsonValue::Object;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh start: the 104 parameters of init_variables and the three of the layout.
struct FreshModel {
    ParameterModel model;
    FreshModel() { model.add_layout_parameters(); }
    ParameterSet& vars() { return model.vars; }
    ParamValue value(const char* name) { return model.vars.at(name).value(); }
};

class ScratchFolder : public ::testing::Test {
  protected:
    zarvo::testing::TempFolder scratch;
    fs::path root = scratch.path();
};

using FreshSave = ScratchFolder;

TEST_F(FreshSave, StoresEveryParameterInOrderWithItsDefault) {
    FreshModel fresh;
    std::ostringstream console;
    PresetManager store((root / "presets").string(), console);
    JsonValue data = collect_preset_data(fresh.vars());
    ASSERT_TRUE(store.save_preset(data, "Świt 7"));

    std::string text = slurp(root / "presets" / "Świt 7.json");
    // The one thing that differs from save to save.
    text = std::regex_replace(text, std::regex(R"("created_at": "[^"]*")"),
                              R"("created_at": "2024-03-05T07:08:09.000123")");
    EXPECT_EQ(text, slurp(std::string(ZARVO_TEST_DATA_DIR) + "/fresh_start.json"));
}

TEST(NormalizePresetSettings, KeepsParametersInFileOrderAndOlderKeysWin) {
    FreshModel fresh;
    const Object settings{
        {"metadata", Object{{"name", "x"}}},
        {"mix", 0.2},
        {"master_volume", 0.5},
        {"vol", 0.9},
        {"bogus", 1},
        {"delay_ping_pong", true},
        {"osc2_frequency", 330.0},
        {"osc2_freq_hz", 331.0},
        {"waveform", "SAW"},  // an older key without a counterpart
    };
    EXPECT_EQ(
        normalize_preset_settings(settings, fresh.vars()),
        (Object{{"mix", 0.2}, {"vol", 0.5}, {"osc2_freq_hz", 330.0}, {"delay_pingpong", true}}));
}

TEST(SettingsOfLoadedPreset, SettingsMemberOrFlatObject) {
    FreshModel fresh;
    const Object vol_half{{"vol", 0.5}};
    const struct {
        const char* what;
        JsonValue loaded;
        std::optional<Object> settings;
    } cases[] = {
        {"list", JsonValue(JsonValue::Array{1}), std::nullopt},
        {"empty object", JsonValue(Object{}), std::nullopt},
        {"text", JsonValue("vol"), std::nullopt},
        {"settings member", JsonValue(Object{{"settings", vol_half}, {"mix", 0.1}}), vol_half},
        {"settings not an object", JsonValue(Object{{"settings", 5}}), Object{}},
        {"empty settings", JsonValue(Object{{"settings", Object{}}}), Object{}},
        {"flat older file",
         JsonValue(Object{{"master_volume", 0.5}, {"metadata", Object{{"name", "x"}}}}), vol_half},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_of_loaded_preset(c.loaded, fresh.vars()), c.settings) << c.what;
    }
}

TEST(ApplyPresetSettings, EachKindTakesWhatItCanAndSkipsTheRest) {
    FreshModel fresh;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        JsonValue stored;
        ParamValue expected;  // the parameter's value afterwards, read as its kind
    } cases[] = {
        {"vol", 0.25, 0.25},
        {"mix", " 0.75 ", 0.75},        // numeric text
        {"fm", true, 1.0},              // boolean as 1
        {"ratio", 3, 3.0},              // JSON integer into a real
        {"feedback", "loud", 0.5},      // text that is no number: left alone
        {"main_filter", nullptr, 0.0},  // null: left alone
        {"comp_ratio", JsonValue::Array{8.0}, 4.0},
        {"algorithm", 7.9, 7LL},  // integers read the real truncated
        {"osc1_fine", -12.7, -12LL},
        {"arp_oct", "3", 3LL},
        {"key", "D#", std::string("D#")},
        {"scale", 5, std::string("minor")},                 // wrong kind: skipped
        {"lfo_target", "Nowhere", std::string("Nowhere")},  // any text is kept
        {"sync", false, false},
        {"delay_link", 1, false},  // a number is no boolean
        {"hold", "true", false},
        {"preset_overwrite", true, false},  // "Overwrite" stays as the user left it
        {"recording", true, false},         // the switch follows the recorder, not the file
    };
    Object settings;
    for (const auto& c : cases) settings.emplace_back(c.name, c.stored);
    settings.emplace_back("no_such_parameter", 1.0);
    // Numbers that would silence the instrument are skipped and named in one line.
    settings.emplace_back("lfo3_freq", nan);
    settings.emplace_back("delay_time1", std::numeric_limits<double>::infinity());
    settings.emplace_back("osc2_amp", "-inf");
    std::ostringstream console;
    apply_preset_settings(settings, fresh.vars(), PRESET_TRANSITION_STEPS, &console);

    for (const auto& c : cases) {
        EXPECT_EQ(fresh.value(c.name), c.expected) << c.name;
    }
    EXPECT_EQ(fresh.value("lfo3_freq"), ParamValue(5.0));
    EXPECT_EQ(fresh.value("delay_time1"), ParamValue(400.0));
    EXPECT_EQ(fresh.value("osc2_amp"), ParamValue(0.5));
    EXPECT_EQ(console.str(),
              "Preset values skipped (not finite): osc2_amp, lfo3_freq, delay_time1\n");
    EXPECT_EQ(fresh.vars().size(), PARAMETER_COUNT);
}

// Numbers beyond what a control can set are clamped to its range and named in one line; a
// parameter without a control keeps what is stored.
TEST(ApplyPresetSettings, NumbersBeyondTheirControlsRangeAreClampedAndNamed) {
    FreshModel fresh;
    std::ostringstream console;
    apply_preset_settings(Object{{"octave", 1000},
                                 {"algorithm", -1e300},
                                 {"osc1_freq_hz", 5.0},
                                 {"comp_thresh", "-80"},
                                 {"delay_mix", 0.5},
                                 {"lfo1_viz_offset", 7.25}},
                          fresh.vars(), PRESET_TRANSITION_STEPS, &console);
    EXPECT_EQ(fresh.value("octave"), ParamValue(8LL));
    EXPECT_EQ(fresh.value("algorithm"), ParamValue(0LL));
    EXPECT_EQ(fresh.value("osc1_freq_hz"), ParamValue(20.0));
    EXPECT_EQ(fresh.value("comp_thresh"), ParamValue(-60.0));
    EXPECT_EQ(fresh.value("delay_mix"), ParamValue(0.5));  // the end of the range is inside it
    EXPECT_EQ(fresh.value("lfo1_viz_offset"), ParamValue(7.25));
    EXPECT_EQ(console.str(),
              "Preset values clamped to their range: algorithm, osc1_freq_hz, octave, "
              "comp_thresh\n");
}

TEST(ApplyPresetSettings, WritesNotifyListeners) {
    FreshModel fresh;
    int arp_mode_writes = 0;
    fresh.vars().at("arp_mode").add_listener([&] { ++arp_mode_writes; });
    apply_preset_settings(Object{{"octave", 6}, {"arp_mode", "Down"}}, fresh.vars());
    EXPECT_EQ(fresh.value("octave_disp"), ParamValue(std::string("2")));
    EXPECT_EQ(arp_mode_writes, 1);
}

TEST(PresetTransition, TextsJumpNumbersGlideInSetOrder) {
    FreshModel fresh;
    ParameterSet& vars = fresh.vars();
    vars.at("algorithm").set(9.6);  // a knob left it between integers
    const Object settings{{"octave", 8}, {"key", "G"}, {"vol", 0.5}, {"algorithm", 2}};

    const auto glides = begin_preset_transition(settings, vars);
    ASSERT_EQ(glides.size(), 3u);
    EXPECT_EQ(glides[0].parameter->name(), "vol");
    EXPECT_EQ(glides[1].parameter->name(), "algorithm");
    EXPECT_EQ(glides[1].start, 9.0);  // what the integer parameter reads
    EXPECT_EQ(glides[2].parameter->name(), "octave");
    // The text is set at once, the numbers not yet.
    EXPECT_EQ(fresh.value("key"), ParamValue(std::string("G")));
    EXPECT_EQ(fresh.value("vol"), ParamValue(1.0));

    // Halfway, the integer parameter holds the interpolated real and reads it truncated.
    run_preset_transition_step(glides, 17, PRESET_TRANSITION_STEPS);
    EXPECT_EQ(fresh.value("octave"), ParamValue(5LL));  // 4 + 4 × 17 / 35 = 5.94
    EXPECT_EQ(fresh.value("octave_disp"), ParamValue(std::string("1")));
    EXPECT_EQ(fresh.value("algorithm"), ParamValue(5LL));  // 9 − 7 × 17 / 35 = 5.6

    run_preset_transition_step(glides, PRESET_TRANSITION_STEPS, PRESET_TRANSITION_STEPS);
    EXPECT_EQ(fresh.value("vol"), ParamValue(0.5));
    EXPECT_EQ(fresh.value("algorithm"), ParamValue(2LL));
    EXPECT_EQ(fresh.value("octave"), ParamValue(8LL));
}

TEST(ApplyLoadedPreset, NamesTheLoadUnlessTheSettingsDo) {
    FreshModel fresh;
    EXPECT_FALSE(apply_loaded_preset(JsonValue(JsonValue::Array{}), fresh.vars(), "Ignored"));
    EXPECT_FALSE(apply_loaded_preset(JsonValue(Object{}), fresh.vars(), "Ignored"));
    EXPECT_EQ(fresh.value("preset_name"), ParamValue(std::string()));

    // Settings that are not an object: the name is still set.
    EXPECT_TRUE(apply_loaded_preset(JsonValue(Object{{"settings", "x"}}), fresh.vars(), "Odd"));
    EXPECT_EQ(fresh.value("preset_name"), ParamValue(std::string("Odd")));

    EXPECT_TRUE(apply_loaded_preset(
        JsonValue(Object{{"settings", Object{{"preset_name", "Stored"}}}}), fresh.vars(), "File"));
    EXPECT_EQ(fresh.value("preset_name"), ParamValue(std::string("Stored")));

    // An older flat file, where the older key wins over the current one.
    EXPECT_TRUE(apply_loaded_preset(
        JsonValue(Object{{"vol", 0.9}, {"master_volume", 0.5}, {"metadata", Object{}}}),
        fresh.vars()));
    EXPECT_EQ(fresh.value("vol"), ParamValue(0.5));
}

using RoundTrip = ScratchFolder;

TEST_F(RoundTrip, SavedParametersComeBackThroughTheStore) {
    FreshModel edited;
    ParameterSet& vars = edited.vars();
    vars.at("vol").set(0.3);
    vars.at("mix").set(0.1);
    vars.at("lfo_depth").set(1e-05);
    vars.at("osc2_freq_hz").set(20.000000001);  // a long glide from 220 to just above 20
    vars.at("comp_thresh").set(-37.25);
    vars.at("osc3_fine").set(-7.9);  // stored as the integer it reads: -7
    vars.at("scale").set("dorian");
    vars.at("preset_name").set("Gdańsk \"Mist\"");
    vars.at("delay_pingpong").set(true);
    vars.at("lfo2_shape_bank").set("Irregular");

    std::ostringstream console;
    PresetManager store((root / "presets").string(), console);
    JsonValue data = collect_preset_data(vars);
    EXPECT_EQ(*data.find("settings")->find("osc3_fine"), JsonValue(-7));
    ASSERT_TRUE(store.save_preset(data, "Trip"));
    auto loaded = store.load_preset("Trip");
    ASSERT_TRUE(loaded);

    FreshModel other;
    ASSERT_TRUE(apply_loaded_preset(*loaded, other.vars(), "Trip"));
    // The transition's last step lands exactly on every stored value (0.5 → 0.1 must not
    // come back as 0.09999999999999998).
    for (const Parameter& p : vars) {
        EXPECT_EQ(other.vars().at(p.name()).value(), p.value()) << p.name();
    }
}

TEST(CollectPresetSettings, KeepsAValueItsKindCannotRead) {
    FreshModel fresh;
    fresh.vars().at("fm").set("lots");
    const Object settings = collect_preset_settings(fresh.vars());
    ASSERT_EQ(settings.size(), PARAMETER_COUNT);
    EXPECT_EQ(*find_member(settings, "fm"), JsonValue("lots"));
}

}  // namespace
}  // namespace zarvo
