// The plugin's numbers reach the engine as the dashboard's handlers carry the same parameters:
// one synthesizer takes random control changes through LiveParameters, a second takes the same
// values as parameters through ParameterBinding, and both must then play a chord bit for bit
// alike. A control bound to the wrong handler, a missed field or a conversion of its own would
// part them.
#include "plugin/live_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>

#include "engine/engine_random.h"
#include "midi/midi_note.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"

namespace zarvo {
namespace {

constexpr int kBlock = 512;

// A synthesizer with the dashboard's parameter set and handlers, set up as at start-up.
struct Dashboardless {
    Dashboardless() : synth(44100, 6, false), binding(model, synth) {
        model.add_layout_parameters();
        binding.console_line = [](const std::string&) {};
        binding.apply_initial_settings();
    }
    PolyFMSynth synth;
    ParameterModel model;
    ParameterBinding binding;
};

EngineExtras fresh_extras() {
    return {false, FMSynth(44100).lfo3_loop_seed};
}

// Six notes struck at once, then 24 blocks; the engine's random source seeded alike for both.
std::vector<float> play_chord(PolyFMSynth& synth) {
    seed_engine_random(7);
    for (int note : {48, 55, 60, 64, 67, 72})
        synth.trigger_note(midi_note_identity(note), midi_note_frequency(note));
    std::vector<float> out;
    for (int b = 0; b < 24; ++b) {
        const std::vector<float> block = synth.generate_samples(kBlock);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// The second synthesizer gets the plugin's values as parameters, then every handler.
void mirror(const LiveParameters& live, Dashboardless& d) {
    d.binding.block_updates = true;
    live.write_to(d.model.vars);
    d.binding.block_updates = false;
    d.binding.apply_initial_settings();
    if (live.extras().tuning_applied) d.binding.update_tuning();
    d.synth.update_all_voices(&FMSynth::lfo3_loop_seed,
                              static_cast<double>(live.extras().lfo3_loop_seed));
}

// A number for control c as a host might send it: mostly within its range, now and then beyond
// it or between a list's entries.
double random_number(const SoundControl& c, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (c.kind == ControlKind::toggle) return unit(rng) < 0.5 ? 0.0 : 1.0;
    if (unit(rng) < 0.1) return unit(rng) < 0.5 ? c.min - 10.0 : c.max + 1e6;
    if (c.kind == ControlKind::choice) {
        const auto& entry = c.choices[static_cast<std::size_t>(unit(rng) * c.choices.size())];
        return entry.number + (unit(rng) < 0.2 ? 0.3 : 0.0);
    }
    return c.min + unit(rng) * (c.max - c.min);
}

void expect_same_sound(Dashboardless& plugin_side, Dashboardless& dashboard_side) {
    const std::vector<float> a = play_chord(plugin_side.synth);
    const std::vector<float> b = play_chord(dashboard_side.synth);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(LiveParameters, RandomChangesSoundAsTheDashboardsHandlersMakeThem) {
    for (const bool apply_each : {true, false}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (apply_each ? ", one by one" : ""));
            Dashboardless plugin_side, dashboard_side;
            LiveParameters live(fresh_extras());
            std::mt19937 rng(seed);
            for (std::size_t i = 0; i < live.control_count(); ++i) {
                live.set_control(i, random_number(live.control(i), rng));
                if (apply_each) {
                    std::lock_guard lock(plugin_side.synth.mutex);
                    live._apply(plugin_side.synth);
                }
            }
            {
                std::lock_guard lock(plugin_side.synth.mutex);
                live._apply(plugin_side.synth);
            }
            ASSERT_TRUE(live.extras().tuning_applied);
            mirror(live, dashboard_side);
            expect_same_sound(plugin_side, dashboard_side);
        }
    }
}

TEST(LiveParameters, SwitchedRangesClampLikeTheKnobs) {
    Dashboardless d;
    LiveParameters live(fresh_extras());
    const auto at = [&](std::string_view param) {
        for (std::size_t i = 0; i < live.control_count(); ++i)
            if (live.control(i).param == param) return i;
        return live.control_count();
    };
    const auto apply = [&] {
        std::lock_guard lock(d.synth.mutex);
        live._apply(d.synth);
    };
    live.set_control(at("lfo_freq"), 0.05);  // below the normal range's 0.1 Hz
    apply();
    EXPECT_EQ(live.value(at("lfo_freq")), 0.1);
    live.set_control(at("lfo_freq"), 5.0);
    live.set_control(at("lfo1_ultra_low"), 1.0);  // on: the rate comes down to 1 Hz
    apply();
    EXPECT_EQ(live.value(at("lfo_freq")), 1.0);
    live.set_control(at("lfo_freq"), 0.05);  // reachable while Ultra Low is on
    apply();
    EXPECT_EQ(live.value(at("lfo_freq")), 0.05);
    live.set_control(at("lfo1_ultra_low"), 0.0);  // off: the rate stays where it is
    apply();
    EXPECT_EQ(live.value(at("lfo_freq")), 0.05);
    EXPECT_EQ(d.synth.voices[3].lfo_frequency, 0.05);

    live.set_control(at("lfo_target"), 8.0);  // an engine number the catalogue does not name
    live.set_control(at("arp_oct"), 2.6);     // rounds to the nearest entry
    live.set_control(at("osc1_fine"), std::nan(""));
    apply();
    EXPECT_EQ(live.value(at("lfo_target")), 0.0);
    EXPECT_EQ(live.value(at("arp_oct")), 3.0);
    EXPECT_EQ(live.value(at("osc1_fine")), 0.0);
    EXPECT_FALSE(live.extras().tuning_applied);  // a value that is no number changes nothing
}

// A preset with texts the lists do not offer (an older or hand-edited file): the plugin's numbers
// act on the engine as the handlers treat those texts.
TEST(LiveParameters, TextsNoEntryNamesActAsTheirHandlersReadThem) {
    Dashboardless plugin_side, dashboard_side;
    for (Dashboardless* d : {&plugin_side, &dashboard_side}) {
        ParameterSet& vars = d->model.vars;
        vars.at("osc2_wave_bank").set("Saw");
        vars.at("lfo1_shape_bank").set("Wobbly");
        vars.at("lfo_depth").set(0.4);
        vars.at("lfo_target").set("Osc2 Shape");
        vars.at("lfo2_target").set("Nowhere");
        vars.at("arp_mode").set("Sideways");
        vars.at("arp_on").set(true);
        d->binding.apply_initial_settings();
    }
    LiveParameters live(fresh_extras());
    live.read_from(plugin_side.model.vars);
    // Turning the knobs beside them runs the handlers that read the odd texts.
    for (const char* param : {"osc2_wave_morph", "lfo_shape", "lfo2_depth", "arp_rate"}) {
        for (std::size_t i = 0; i < live.control_count(); ++i) {
            if (live.control(i).param != param) continue;
            live.set_control(i, live.control(i).min + 0.5);
            dashboard_side.model.vars.at(param).set(live.control(i).min + 0.5);
        }
    }
    {
        std::lock_guard lock(plugin_side.synth.mutex);
        live._apply(plugin_side.synth);
    }
    dashboard_side.binding.apply_initial_settings();
    expect_same_sound(plugin_side, dashboard_side);
}

}  // namespace
}  // namespace zarvo
