// The plugin, loaded from the build tree's bundle by a lilv host, plays what zarvo-render renders,
// bit for bit, whatever the host period: the default sound and the factory sounds loaded as LV2
// presets, a chord struck and released on grid boundaries. And a note sounds from its own frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "midi/midi_note.h"
#include "params/parameter_model.h"
#include "plugin_host.h"
#include "preset_store/json_reader.h"
#include "preset_store/preset_settings.h"
#include "render_tool.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::kChord;

constexpr std::uint32_t kPeriods[] = {1, 64, 100, 512, 1000};
constexpr int kStrikeBlock = 1, kReleaseBlock = 40, kBlocks = 80;

struct Sound {
    std::string name;                // the preset's label; empty for the default sound
    std::optional<fs::path> preset;  // the factory preset's file
};

// Whether a preset draws from the engine's random source (the arpeggio's "Random" order, LFO 3
// sampling without its loop): the offline renderer and the plugin each have a source of their
// own, so such sounds cannot match bit for bit.
bool draws_random_values(const fs::path& file) {
    ParameterModel model;
    model.add_layout_parameters();
    apply_loaded_preset(read_json_file(file.string()), model.vars);
    const ParameterSet& v = model.vars;
    const bool random_arp = v.at("arp_on").get_bool() && v.at("arp_mode").get_string() == "Random";
    const bool sampling = !v.at("lfo3_loop").get_bool() && v.at("lfo3_depth").get_double() != 0.0 &&
                          v.at("lfo3_target").get_string() != "None";
    return random_arp || sampling;
}

std::vector<Sound> sounds() {
    std::vector<Sound> list = {{"", std::nullopt}};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(testing::kFactoryPresets))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        if (!draws_random_values(file)) list.push_back({file.stem().string(), file});
    return list;
}

std::vector<testing::TimedMidi> chord_events() {
    std::vector<testing::TimedMidi> events;
    for (int note : kChord) events.push_back({kStrikeBlock * 512, testing::note_on(note)});
    for (int note : kChord) events.push_back({kReleaseBlock * 512, testing::note_off(note)});
    return events;
}

std::vector<float> offline_render(const Sound& sound, const fs::path& folder) {
    std::ostringstream score;
    char freq[64];
    for (int note : kChord) {
        std::snprintf(freq, sizeof freq, "%.17g", midi_note_frequency(note));
        score << kStrikeBlock << " on " << midi_note_identity(note) << " " << freq << "\n";
    }
    for (int note : kChord) score << kReleaseBlock << " off " << midi_note_identity(note) << "\n";
    const fs::path score_file = folder / "chord.txt";
    std::ofstream(score_file) << score.str();
    RenderOptions options;
    if (sound.preset) options.preset_path = sound.preset->string();
    options.score_path = score_file.string();
    options.blocks = kBlocks;
    std::ostringstream warnings;
    return render_to_samples(options, warnings);
}

std::vector<float> plugin_render(const Sound& sound, std::uint32_t period,
                                 const std::vector<testing::TimedMidi>& events,
                                 std::uint64_t frames) {
    test::Lv2Instance plugin(testing::lv2_world(), kPluginUri);
    EXPECT_TRUE(plugin.ok());
    if (!plugin.ok()) return {};
    if (!sound.name.empty()) {
        EXPECT_TRUE(plugin.load_preset(sound.name)) << sound.name;
    }
    plugin.activate();
    return testing::play(plugin, events, period, frames);
}

TEST(PluginRender, PlaysAsTheOfflineRendererAtEveryHostPeriod) {
    testing::TempWorkingFolder folder;
    const auto all = sounds();
    ASSERT_GT(all.size(), 1u) << "no factory preset to play";
    for (const Sound& sound : all) {
        const std::vector<float> expected = offline_render(sound, folder.path());
        ASSERT_EQ(expected.size(), 2u * kBlocks * 512);
        EXPECT_GT(testing::peak(expected), 1e-3) << sound.name;
        for (const std::uint32_t period : kPeriods) {
            const std::vector<float> played =
                plugin_render(sound, period, chord_events(), kBlocks * 512);
            EXPECT_EQ(testing::first_difference(played, expected), -1)
                << (sound.name.empty() ? "default sound" : sound.name) << " at period " << period;
        }
    }
}

TEST(PluginRender, ANoteSoundsFromItsOwnFrame) {
    // Inside a grid block, and inside a period at every period but 1.
    constexpr std::uint64_t k = 777;
    const std::vector<testing::TimedMidi> events = {{k, testing::note_on(60)}};
    std::optional<std::vector<float>> first;
    for (const std::uint32_t period : kPeriods) {
        const std::vector<float> out = plugin_render({"", std::nullopt}, period, events, 4096);
        std::size_t onset = out.size();
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] != 0.0f) {
                onset = i / 2;
                break;
            }
        }
        EXPECT_GE(onset, k) << "period " << period;
        EXPECT_LT(onset, k + 4) << "period " << period;
        if (!first) first = out;
        EXPECT_EQ(testing::first_difference(out, *first), -1) << "period " << period;
    }
}

// The MIDI the standalone answers, as the plugin plays it: each pair of event lists must sound
// the same, or (for the wheel at its top) must not.
TEST(PluginRender, MidiPlaysAsInTheStandalone) {
    using testing::note_off;
    using testing::note_on;
    using Events = std::vector<testing::TimedMidi>;
    const std::vector<std::uint8_t> pedal_down = {0xB0, 64, 127}, pedal_up = {0xB0, 64, 0};
    const std::vector<std::uint8_t> wheel_top = {0xE0, 0x7F, 0x7F}, wheel_centre = {0xE0, 0, 64};
    const struct {
        const char* what;
        Events a, b;
        bool same;
    } cases[] = {
        {"a note-on of velocity 0 ends the note",
         {{0, note_on(60)}, {3000, {0x90, 60, 0}}},
         {{0, note_on(60)}, {3000, note_off(60)}},
         true},
        {"the pedal holds a released note until it lifts",
         {{0, pedal_down}, {0, note_on(60)}, {3000, note_off(60)}, {9000, pedal_up}},
         {{0, note_on(60)}, {9000, note_off(60)}},
         true},
        {"all notes off silences at once",
         {{0, note_on(60)}, {0, note_on(64)}, {3000, {0xB0, 123, 0}}},
         {{0, note_on(60)}, {0, note_on(64)}, {3000, {0xB0, 120, 0}}},
         true},
        {"the wheel back at its centre leaves the pitch as it was",
         {{0, wheel_top}, {10, wheel_centre}, {20, note_on(60)}},
         {{20, note_on(60)}},
         true},
        {"reset all controllers centres the wheel",
         {{0, wheel_top}, {10, {0xB0, 121, 0}}, {20, note_on(60)}},
         {{20, note_on(60)}},
         true},
        {"the wheel at its top bends",
         {{0, wheel_top}, {20, note_on(60)}},
         {{20, note_on(60)}},
         false},
    };
    for (const auto& c : cases) {
        const auto a = plugin_render({"", std::nullopt}, 128, c.a, 24 * 512);
        const auto b = plugin_render({"", std::nullopt}, 128, c.b, 24 * 512);
        EXPECT_EQ(testing::first_difference(a, b) == -1, c.same) << c.what;
    }
}

}  // namespace
}  // namespace zarvo
