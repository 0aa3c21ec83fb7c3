// The host's saved state and the factory bank as LV2 presets: a state saved from one instance
// and restored into a fresh one plays the same; every factory preset loads and sounds.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "plugin_host.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::kChord;

// Frames count from the start of the play call. The strikes are listed before the releases, so the
// list is in time order as long as on is not after off.
std::vector<testing::TimedMidi> chord(std::uint64_t on, std::uint64_t off) {
    std::vector<testing::TimedMidi> events;
    for (int note : kChord) events.push_back({on, testing::note_on(note, 100)});
    for (int note : kChord) events.push_back({off, testing::note_off(note)});
    return events;
}

TEST(PluginState, ASavedStateRestoredIntoAFreshInstancePlaysTheSame) {
    test::Lv2Instance a(testing::lv2_world(), kPluginUri);
    ASSERT_TRUE(a.ok());
    a.activate();
    // A sound far from the default, with the engine state no parameter holds: the tuning that a
    // Freq knob carries in, and the LFO 3 loop's seed drawn as the loop switches on.
    const std::pair<const char*, float> changes[] = {
        {"algorithm", 7},   {"osc2_freq_hz", 330}, {"osc2_wave_bank", 2}, {"osc2_wave_morph", 1.5},
        {"lfo3_loop", 1},   {"lfo3_depth", 0.6},   {"lfo3_target", 35},   {"lfo_target", 4},
        {"lfo_depth", 0.5}, {"filter_order", 3},   {"delay_mix", 0.3},    {"legato_glide", 0.2},
        {"comp_ratio", 9},  {"lfo2_shape_bank", 1}};
    // A change that did not take would weaken the test unnoticed, so the first refused symbol
    // stops it by name.
    for (const auto& [symbol, value] : changes) ASSERT_TRUE(a.set_control(symbol, value)) << symbol;
    // A plugin reads its control ports in run, so one short period must pass before the saved
    // state can hold the changes.
    a.run(64);
    const std::string state = a.save_state();
    ASSERT_FALSE(state.empty());
    // The plugin's own settings must be in the state, not just the port values a host saves by
    // itself.
    EXPECT_NE(state.find("urn:zarvo-fm:instrument#settings"), std::string::npos);

    a.deactivate();
    a.activate();  // a fresh engine with the same sound
    // The chord is struck at frame 512 and released at 15360, and the take runs to 30720, so the
    // release and the delay's tail are compared too.
    const std::vector<float> before = testing::play(a, chord(512, 30 * 512), 256, 60 * 512);

    test::Lv2Instance b(testing::lv2_world(), kPluginUri);
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(b.restore_state(state));
    b.activate();
    const std::vector<float> after = testing::play(b, chord(512, 30 * 512), 256, 60 * 512);
    // -1 means that no sample differs; the match is exact, with no tolerance.
    EXPECT_EQ(testing::first_difference(after, before), -1);
    EXPECT_EQ(b.control("osc2_freq_hz"), 330.0f);  // the host's controls follow the state

    // A third instance without the state guards the check above, which would also pass if neither
    // the changes nor the state affected the sound.
    test::Lv2Instance fresh(testing::lv2_world(), kPluginUri);
    fresh.activate();
    EXPECT_NE(testing::first_difference(testing::play(fresh, chord(512, 30 * 512), 256, 60 * 512),
                                        before),
              -1)
        << "the state made no difference";
}

TEST(PluginState, EveryFactoryPresetLoadsAndSounds) {
    std::size_t files = 0;
    // The comparison adds 1 for a preset file and 0 for anything else in the folder.
    for (const auto& entry : fs::directory_iterator(testing::kFactoryPresets))
        files += entry.path().extension() == ".json";
    // This instance only lists the labels and is never activated.
    test::Lv2Instance probe(testing::lv2_world(), kPluginUri);
    const std::vector<std::string> labels = probe.preset_labels();
    EXPECT_EQ(labels.size(), files);
    for (const std::string& label : labels) {
        // Each preset gets its own instance, so no sound or setting carries over from the one
        // before.
        test::Lv2Instance plugin(testing::lv2_world(), kPluginUri);
        ASSERT_TRUE(plugin.load_preset(label)) << label;
        plugin.activate();
        const std::vector<float> out = testing::play(plugin, chord(0, 40 * 512), 512, 60 * 512);
        EXPECT_TRUE(testing::all_finite(out)) << label;
        EXPECT_GT(testing::peak(out), 1e-3) << label;
    }
}

// A state the plugin cannot read is refused and changes nothing.
struct StoredText {
    // The text is borrowed: whoever fills this in must keep it alive while restore runs.
    const char* text;
    std::uint32_t type;
};

// Plays the host's part in a restore: the plugin calls it with a key, and the handle is the
// StoredText that the test passed in.
const void* retrieve_text(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                          uint32_t* flags) {
    const auto* stored = static_cast<const StoredText*>(handle);
    // A null result tells the plugin that nothing is stored under that key.
    if (key != testing::lv2_world().urid(kStateSettingsUri)) return nullptr;
    *size = std::strlen(stored->text) + 1;
    *type = stored->type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return stored->text;
}

TEST(PluginState, AStateThatIsNoPresetIsRefused) {
    test::Lv2Instance plugin(testing::lv2_world(), kPluginUri);
    plugin.activate();
    // Taken before the refused restores, as the sound they must leave unchanged.
    const std::vector<float> reference = testing::play(plugin, chord(0, 20 * 512), 512, 30 * 512);
    const std::uint32_t string_type = testing::lv2_world().urid(LV2_ATOM__String);
    const auto restore = [&](const char* text, std::uint32_t type) {
        StoredText stored{text, type};
        // Calls the plugin's own restore directly, so its status code can be checked.
        return plugin.state_interface()->restore(plugin.handle(), retrieve_text, &stored, 0,
                                                 nullptr);
    };
    // JSON that breaks off in the middle.
    EXPECT_EQ(restore("{\"settings\": ", string_type), LV2_STATE_ERR_UNKNOWN);
    // Valid JSON, but an array where an object with settings is needed.
    EXPECT_EQ(restore("[1, 2]", string_type), LV2_STATE_ERR_UNKNOWN);
    // The text itself is a readable preset; only its type is wrong. Were it taken anyway, the
    // changed volume would show in the comparison below.
    EXPECT_EQ(restore("{\"settings\": {\"vol\": 0.1}}", testing::lv2_world().urid("urn:x")),
              LV2_STATE_ERR_BAD_TYPE);
    // Restarting the plugin lets the second take begin as the first did, without the earlier
    // chord's remains.
    plugin.deactivate();
    plugin.activate();
    EXPECT_EQ(testing::first_difference(testing::play(plugin, chord(0, 20 * 512), 512, 30 * 512),
                                        reference),
              -1);
}

// A host may restore a state and leave its controls as they were: the state stands, and a
// control moved afterwards still acts.
TEST(PluginState, AStateStandsWhenTheHostLeavesItsControlsAsTheyWere) {
    fs::path file;
    // Directory order is unspecified, so the smallest path is taken to make every run use the same
    // preset.
    for (const auto& entry : fs::directory_iterator(testing::kFactoryPresets))
        if (entry.path().extension() == ".json" && (file.empty() || entry.path() < file))
            file = entry.path();
    ASSERT_FALSE(file.empty());
    std::ifstream in(file);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    test::Lv2Instance with_controls(testing::lv2_world(), kPluginUri);
    // The bundle labels a preset with its file name less the extension, so this loads the same
    // preset as the JSON read above.
    ASSERT_TRUE(with_controls.load_preset(file.stem().string()));
    with_controls.activate();
    const std::vector<float> expected =
        testing::play(with_controls, chord(0, 20 * 512), 512, 30 * 512);

    test::Lv2Instance plugin(testing::lv2_world(), kPluginUri);
    StoredText stored{json.c_str(), testing::lv2_world().urid(LV2_ATOM__String)};
    // Going past the host's own loading leaves its control values untouched, unlike the
    // load_preset call above.
    ASSERT_EQ(
        plugin.state_interface()->restore(plugin.handle(), retrieve_text, &stored, 0, nullptr),
        LV2_STATE_SUCCESS);
    plugin.activate();
    EXPECT_EQ(testing::first_difference(testing::play(plugin, chord(0, 20 * 512), 512, 30 * 512),
                                        expected),
              -1);
    plugin.set_control("vol", 0.1f);
    // The moved control needs to make the peak less than half of the preset's, a margin wide
    // enough that what still rings from the previous take need not be matched exactly.
    EXPECT_LT(testing::peak(testing::play(plugin, chord(0, 20 * 512), 512, 30 * 512)),
              0.5 * testing::peak(expected));
}

}  // namespace
}  // namespace zarvo
