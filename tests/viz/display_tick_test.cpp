/*
 * Tests the ticks that move the dashboard's display: LFO and oscillator phases, the LFO 3 history,
 * knob positions shifted by modulation, and meters. Most tests set parameters or an engine
 * snapshot, run ticks on a clock moved by hand, and check the returned frame and the display state
 * kept in the model. That state carries over from tick to tick, so the order of the steps within a
 * test matters. The mapping and meter functions and the engine snapshot are also tested on their
 * own.
 */
#include "viz/display_tick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "chain/poly_fm_synth.h"
#include "engine/morph_wave.h"
#include "params/parameter_model.h"

namespace zarvo {
namespace {

constexpr double tick_s = 0.04;

// A parameter set with the layout's parameters, a registry of control ranges and a clock that
// the test moves by hand.
struct TickFixture : ::testing::Test {
    ParameterModel model;
    std::map<std::string, ControlRange, std::less<>> controls;
    // The lookup reads controls at the time of the call, so a test can add ranges after tick is
    // built. An empty result means that the parameter has no control to move.
    DisplayTick tick{model, [this](std::string_view name) -> std::optional<ControlRange> {
                         const auto it = controls.find(name);
                         if (it == controls.end()) return std::nullopt;
                         return it->second;
                     }};
    double now = 100.0;

    // Starting the display's clock at now makes the first step measure 0.04 s and not the whole
    // time since zero. The fixed seed keeps random values the same from run to run.
    TickFixture() {
        model.add_layout_parameters();
        model.display.last_viz_time = now;
        tick.seed_random(1);
    }

    TickFrame step(double dt = tick_s, EngineSnapshot engine = {}) {
        now += dt;
        TickInputs in;
        in.playing = true;
        in.now_s = now;
        in.engine = engine;
        return tick.run(in);
    }
    double phase(const char* key) { return model.display.phases.at(key); }
    std::optional<double> override_of(const TickFrame& f, std::string_view param) {
        for (const auto& [name, v] : f.overrides)
            if (name == param) return v;
        return std::nullopt;
    }
};

// 1 Hz over 0.04 s is 0.04 of a cycle, 2 Hz is 0.08. The 0.75 s step counts as 0.1 s and the step
// back as zero, so LFO 1 goes 0.04, 0.14, 0.14.
TEST_F(TickFixture, FreeRunningPhaseAdvancesByRateTimesClampedStep) {
    model.vars["lfo_freq"].set(1.0);
    model.vars["lfo2_freq"].set(2.0);
    step();
    EXPECT_NEAR(phase("lfo1"), 0.04, 1e-12);
    EXPECT_NEAR(phase("lfo2"), 0.08, 1e-12);
    step(0.75);  // a stall advances at most 0.1 s worth
    EXPECT_NEAR(phase("lfo1"), 0.14, 1e-12);
    step(-5.0);  // a clock that went back moves nothing
    EXPECT_NEAR(phase("lfo1"), 0.14, 1e-12);
    // The stored time follows the clock even backwards; otherwise the following ticks would count
    // as zero until the clock had caught up.
    EXPECT_DOUBLE_EQ(model.display.last_viz_time, now);
}

// The engine's phases are in radians and may be negative or span several cycles; the display keeps
// the fraction of a cycle. 7π is 3.5 cycles and gives 0.5; -0.5π is -0.25 and gives 0.75. LFO 3
// follows the voice without a retrigger parameter.
TEST_F(TickFixture, SoundingVoiceDrivesRetriggeredLfosAndLfo3) {
    model.vars["lfo_retrig"].set(true);
    model.vars["lfo2_freq"].set(1.0);
    EngineSnapshot voice;
    voice.voice_active = true;
    voice.lfo_phase = 7.0 * std::numbers::pi;  // 3.5 cycles
    voice.lfo2_phase = 1.0;                    // ignored: LFO 2 runs free
    voice.lfo3_phase = -0.5 * std::numbers::pi;
    voice.lfo3_smooth_val = 0.42;
    step(tick_s, voice);
    EXPECT_NEAR(phase("lfo1"), 0.5, 1e-12);
    EXPECT_NEAR(phase("lfo2"), 0.04, 1e-12);
    EXPECT_NEAR(phase("lfo3"), 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(model.display.lfo3_viz_val, 0.42);
}

TEST_F(TickFixture, OscillatorPreviewCyclesAndScroll) {
    struct Case {
        double freq, cycles;
    };
    // The expected values fit 2.5 × log10(f) - 1.25 with a floor of 2.5: ten times the frequency
    // adds 2.5 cycles, and from 31.62 Hz down the count stays at 2.5.
    for (const Case& c : {Case{440.0, 5.3586}, Case{31.62, 2.5}, Case{10.0, 2.5}, Case{1.0, 2.5},
                          Case{20000.0, 9.5026}}) {
        EXPECT_NEAR(oscillator_preview_cycles(c.freq), c.cycles, 5e-5) << c.freq;
    }
    model.vars["osc1_freq_hz"].set(440.0);
    const TickFrame f = step();
    // In one tick the picture scrolls by a twentieth of its cycle count: 5.3586 / 20 = 0.2679.
    EXPECT_NEAR(phase("osc1"), 0.2679, 5e-5);
    ASSERT_TRUE(f.osc_previews[0]);
    EXPECT_EQ(f.osc_previews[0]->size(), 200u);
    // Classic sine at the scrolled phase
    EXPECT_NEAR((*f.osc_previews[0])[0], std::sin(2 * std::numbers::pi * phase("osc1")), 1e-9);
}

// The dashboard runs every tick into one frame that keeps its pictures' storage: it must match a
// fresh frame tick for tick, and a picture that fails must be absent, not last tick's.
TEST_F(TickFixture, AReusedFrameMatchesAFreshOneAndDropsAPictureThatFails) {
    // The twin has a model of its own because each run advances the phases kept there; on a shared
    // one the second run would be a step ahead. Overrides aren't compared, so it gets no control
    // lookup.
    ParameterModel twin_model;
    twin_model.add_layout_parameters();
    twin_model.display.last_viz_time = now;
    DisplayTick twin{twin_model, nullptr};
    for (ParameterModel* m : {&model, &twin_model}) {
        m->vars["lfo_freq"].set(1.3);
        m->vars["osc2_wave_bank"].set("Irregular");
    }
    TickFrame reused;
    for (int i = 0; i < 3; ++i) {
        now += tick_s;
        TickInputs in;
        in.playing = true;
        in.now_s = now;
        tick.run(in, reused);
        const TickFrame fresh = twin.run(in);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(reused.osc_previews[k], fresh.osc_previews[k]);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(reused.lfo_previews[k], fresh.lfo_previews[k]);
    }
    ASSERT_TRUE(reused.osc_previews[1] && reused.lfo_previews[0] && reused.lfo_previews[1]);

    model.vars["osc2_fold"].set("wobbly");  // no number: this tick has no oscillator 2 picture
    model.vars["lfo_shape"].set("wobbly");  // nor an LFO 1 picture
    model.vars["lfo2_viz_offset"].set("wobbly");  // and the LFO scope fails from LFO 2 on
    now += tick_s;
    TickInputs in;
    in.playing = true;
    in.now_s = now;
    tick.run(in, reused);
    EXPECT_TRUE(reused.osc_previews[0]);
    EXPECT_FALSE(reused.osc_previews[1]);
    EXPECT_TRUE(reused.osc_previews[2]);
    EXPECT_FALSE(reused.lfo_previews[0]);
    EXPECT_FALSE(reused.lfo_previews[1]);
    // A stopped display also has to empty the reused frame, or the last tick's overrides and
    // meters would still be in it.
    in.playing = false;
    tick.run(in, reused);
    EXPECT_FALSE(reused.drawn);
    EXPECT_TRUE(reused.overrides.empty());
    EXPECT_FALSE(reused.meters);
}

TEST_F(TickFixture, Lfo3TensionSlewsTowardTheNewLoopValue) {
    struct Case {
        double tension, share;  // share of the way to the new value in one tick
    };
    for (const Case& c : {Case{0.0, 1.0}, Case{0.8, 1.0}, Case{1.0, 0.1764}}) {
        SCOPED_TRACE(c.tension);
        model.vars["lfo3_loop"].set(true);
        model.vars["lfo3_tension"].set(c.tension);
        model.vars["lfo3_freq"].set(5.0);
        model.display.phases["lfo3"] = 0.9;  // +0.2 ends the cycle
        // Starting from 0 makes the value after the tick equal to share × target. The wrap moves
        // the step index from 0 to 1, so with loop seed 7 the target is the noise of 8.
        model.display.lfo3_viz_val = 0.0;
        model.display.lfo3_step_index = 0;
        EngineSnapshot idle;
        idle.lfo3_loop_seed = 7;
        step(tick_s, idle);
        const double target = deterministic_noise(1 + 7);
        EXPECT_DOUBLE_EQ(model.display.lfo3_viz_target, target);
        EXPECT_NEAR(model.display.lfo3_viz_val, c.share * target, 1e-12);
    }
}

TEST_F(TickFixture, Lfo3LoopRepeatsItsStepsInOrder) {
    model.vars["lfo3_loop"].set(true);
    model.vars["lfo3_loop_steps"].set(4);
    // 15 Hz is 0.6 of a cycle per tick, so 40 ticks make about 24 steps, enough to pass through
    // the four-step loop several times.
    model.vars["lfo3_freq"].set(15.0);
    EngineSnapshot idle;
    idle.lfo3_loop_seed = 3;
    std::vector<double> targets;
    double last = model.display.lfo3_viz_target;
    for (int i = 0; i < 40; ++i) {
        step(tick_s, idle);
        // The target stays put between steps, so a change marks a new step. This relies on
        // neighbouring steps having different noise values.
        if (model.display.lfo3_viz_target != last)
            targets.push_back(last = model.display.lfo3_viz_target);
    }
    ASSERT_GE(targets.size(), 9u);
    // The first recorded change leads to step 1. With seed 3 the noise arguments run 4, 5, 6, 3
    // and then 4 again.
    for (std::size_t k = 0; k < targets.size(); ++k)
        EXPECT_DOUBLE_EQ(targets[k], deterministic_noise(static_cast<long long>((k + 1) % 4) + 3));
}

TEST_F(TickFixture, HistoryMovesTwoPlacesPerTickAndIdleTicksDrawNothing) {
    model.display.lfo3_viz_val = 0.0;
    EngineSnapshot voice;
    voice.voice_active = true;
    voice.lfo3_smooth_val = 0.6;
    // The history holds 200 values, newest last. A tick moves them two places down and writes the
    // new value twice, so 0.6 fills 198 and 199 and the old 0.0 is at 197.
    const TickFrame f = step(tick_s, voice);
    EXPECT_TRUE(f.lfo3_history_moved);
    const auto& h = model.display.lfo3_history;
    ASSERT_EQ(h.size(), 200u);
    EXPECT_EQ(h[199], 0.6);
    EXPECT_EQ(h[198], 0.6);
    EXPECT_EQ(h[197], 0.0);

    const double before = model.display.last_viz_time;
    TickInputs in;
    in.now_s = now + 1.0;
    in.playing = false;
    EXPECT_FALSE(tick.run(in).drawn);
    in.playing = true;
    in.loading = true;
    EXPECT_FALSE(tick.run(in).drawn);
    EXPECT_EQ(model.display.last_viz_time, before);
    EXPECT_EQ(h[197], 0.0);
}

TEST_F(TickFixture, ModulationValueOfEachLfoAndItsFailures) {
    model.display.phases["lfo1"] = 0.25;
    model.display.phases["lfo2"] = 0.25;
    model.display.lfo3_viz_val = -0.5;
    model.vars["lfo_depth"].set(0.5);
    model.vars["lfo_shape"].set(1.0);  // "Classic" 1: triangle, 0 at a quarter cycle
    model.vars["lfo2_depth"].set(0.5);
    model.vars["lfo2_shape"].set(0.0);
    model.vars["lfo2_shape_bank"].set("Pulse+Rectify");  // 2 × 0 + 2: the rising ramp
    model.vars["lfo3_depth"].set(0.4);
    EXPECT_NEAR(tick.get_mod_val(1, "lfo1", "lfo_depth", "lfo_shape", "lfo1_shape_bank"), 0.0,
                1e-12);
    // At phase 0.25 the ramp from -1 to 1 is at -0.5, so depth 0.5 gives -0.25.
    EXPECT_NEAR(tick.get_mod_val(2, "lfo2", "lfo2_depth", "lfo2_shape", "lfo2_shape_bank"),
                0.5 * (2 * 0.25 - 1), 1e-12);
    EXPECT_DOUBLE_EQ(tick.get_mod_val(3, "lfo3", "lfo3_depth"), -0.2);

    model.vars["lfo2_shape"].set("wobbly");  // no number: no modulation
    EXPECT_EQ(tick.get_mod_val(2, "lfo2", "lfo2_depth", "lfo2_shape", "lfo2_shape_bank"), 0.0);
    EXPECT_EQ(tick.get_mod_val(1, "nowhere", "lfo_depth", "lfo_shape", "lfo1_shape_bank"), 0.0);
    model.vars["lfo3_depth"].set(0.0);
    EXPECT_EQ(tick.get_mod_val(3, "lfo3", "lfo3_depth"), 0.0);
}

// What each kind of target shows for a summed modulation m = 0.1 on base 1.0.
TEST(ModulatedControlValue, TableRows) {
    const ControlRange wide{-100.0, 100.0, std::nullopt};
    struct Case {
        const char* target;
        double shown;
    };
    // With m = 0.1 the rows show the factor of each target: 2 for the LFO shape, 3 for the
    // oscillator shape, 4 for frequency, rate and delay time, 20 for FM, 10 for resonance and 1
    // for the rest. Base 1.0 doesn't tell adding from scaling; the knob check below does for
    // frequency: 440 × 1.4 = 616.
    const Case cases[] = {
        {"LFO1 Shape", 1.2},   {"Osc2 Shape", 1.3},   {"Osc1 Freq", 1.4},  {"LFO2 Rate", 1.4},
        {"Delay Time 2", 1.4}, {"FM Amount", 3.0},    {"Osc3 Fold", 1.1},  {"Osc1 Pan", 1.1},
        {"Amplitude", 1.1},    {"Mix Level", 1.1},    {"LFO3 Depth", 1.1}, {"Filter Res", 2.0},
        {"Main Filter", 1.1},  {"Master Decay", 1.1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(modulated_control_value(c.target, 1.0, 0.1, wide), c.shown, 1e-12) << c.target;

    const ControlRange shape{0.0, 3.0, std::nullopt};
    EXPECT_DOUBLE_EQ(modulated_control_value("Osc1 Shape", 2.5, 0.3, shape), 3.0);
    EXPECT_DOUBLE_EQ(modulated_control_value("Osc1 Pan", 0.2, -0.5, {0.0, 1.0, std::nullopt}), 0.0);
    // A logarithmic knob gets its position from the clamped frequency.
    const ControlRange log_knob{0.0, 1.0, std::pair{20.0, 20000.0}};
    EXPECT_NEAR(modulated_control_value("Osc1 Freq", 440.0, 0.1, log_knob),
                std::log(616.0 / 20.0) / std::log(1000.0), 1e-12);
    EXPECT_DOUBLE_EQ(modulated_control_value("Osc1 Freq", 15000.0, 0.5, log_knob), 1.0);
    // 20 × (1 - 2) = -20 is raised to 20 before the logarithm, which has no real value for a
    // negative number.
    EXPECT_DOUBLE_EQ(modulated_control_value("Osc1 Freq", 20.0, -0.5, log_knob), 0.0);
}

TEST_F(TickFixture, OverridesAddUpFollowTheDelayLinkAndSkipUnboundTargets) {
    // Rate 0 holds every LFO at phase 0, where the falling ramp gives exactly its depth.
    model.vars["lfo_freq"].set(0.0);
    model.vars["lfo2_freq"].set(0.0);
    model.vars["lfo3_freq"].set(0.0);
    model.vars["lfo_depth"].set(0.1);
    model.vars["lfo2_depth"].set(0.2);
    model.vars["osc1_wave_morph"].set(1.0);
    controls["osc1_wave_morph"] = {0.0, 3.0, std::nullopt};
    controls["delay_time1"] = {1.0, 2000.0, std::nullopt};
    controls["delay_time2"] = {1.0, 2000.0, std::nullopt};
    controls["fm"] = {0.0, 10.0, std::nullopt};

    model.vars["lfo_target"].set("Osc1 Shape");
    model.vars["lfo2_target"].set("Osc1 Shape");
    TickFrame f = step();
    // Two LFOs on one target make one override: their contributions are added first and then
    // applied, 1.0 + 3 × (0.1 + 0.2) = 1.9.
    ASSERT_EQ(f.overrides.size(), 1u);
    EXPECT_NEAR(*override_of(f, "osc1_wave_morph"), 1.9, 1e-12);
    // The preview's shape moves with the modulation as well: 1.0 + 3 × 0.3, a near-saw.
    ASSERT_TRUE(f.osc_previews[0]);

    model.vars["delay_link"].set(true);
    model.vars["lfo_target"].set("Delay Time 1");
    model.vars["lfo_depth"].set(0.2);
    model.vars["lfo2_target"].set("Feedback");
    f = step();
    // The linked second delay follows the first one's modulation but from its own base: 400 × 1.8
    // = 720 and 500 × 1.8 = 900, with 1.8 = 1 + 4 × 0.2.
    EXPECT_NEAR(*override_of(f, "delay_time1"), 400.0 * 1.8, 1e-9);
    EXPECT_NEAR(*override_of(f, "delay_time2"), 500.0 * 1.8, 1e-9);
    EXPECT_EQ(f.overrides.size(), 2u);  // "Feedback" has no control

    model.vars["delay_link"].set(false);
    f = step();
    EXPECT_FALSE(override_of(f, "delay_time2"));

    // LFO 3 adds its displayed value × depth; a depth of exactly 0 contributes nothing.
    model.vars["lfo_target"].set("FM Amount");
    model.vars["lfo_depth"].set(0.0);
    model.vars["lfo3_target"].set("FM Amount");
    model.vars["lfo3_depth"].set(0.5);
    EngineSnapshot voice;
    voice.voice_active = true;
    voice.lfo3_smooth_val = 0.1;
    f = step(tick_s, voice);
    EXPECT_NEAR(*override_of(f, "fm"), 5.0 + 20.0 * 0.05, 1e-12);
}

TEST(DisplayMeters, GainReductionAndLevelBarsAtTheirBoundaries) {
    struct Gr {
        double db, height;
    };
    // The bar is 2 pixels high per decibel and is held between 0 and 40.
    for (const Gr& c : {Gr{-3.0, 0.0}, Gr{0.0, 0.0}, Gr{7.5, 15.0}, Gr{20.0, 40.0}, Gr{35.0, 40.0}})
        EXPECT_DOUBLE_EQ(gr_bar_height(c.db), c.height) << c.db;

    struct Bar {
        int height;
        const char* color;
    };
    // The limits belong to the lower colour: 38 is 95% of 40 and still yellow, 30 is 75% and still
    // green, and one pixel more changes the colour.
    for (const Bar& c : {Bar{39, "#ff0000"}, Bar{38, "#ffff00"}, Bar{31, "#ffff00"},
                         Bar{30, "#00ff00"}, Bar{0, "#00ff00"}})
        EXPECT_STREQ(level_bar_color(c.height, 40), c.color) << c.height;
    EXPECT_STREQ(level_bar_color(0, 0), "#00ff00");

    // The height goes with the square root of the level: √0.25 × 40 = 20 and √0.5 × 40 = 28.28. A
    // level above 1 fills the canvas, and NaN gives an empty bar.
    EXPECT_EQ(level_bar_height(0.25, 40), 20);
    EXPECT_EQ(level_bar_height(1.7, 40), 40);
    EXPECT_EQ(level_bar_height(0.5, 40), 28);  // truncated from 28.28
    EXPECT_EQ(level_bar_height(0.0, 40), 0);
    EXPECT_EQ(level_bar_height(std::nan(""), 40), 0);
}

TEST_F(TickFixture, MetersUseTheCanvasHeightOrFortyBeforeLayout) {
    TickInputs in;
    in.playing = true;
    in.now_s = now + tick_s;
    in.peak_l = 1.0;
    in.peak_r = 0.25;
    in.engine.current_gr = 6.0;
    in.meter_canvas_height = 3;  // not laid out yet
    TickFrame f = tick.run(in);
    ASSERT_TRUE(f.meters && f.gr_height);
    EXPECT_DOUBLE_EQ(*f.gr_height, 12.0);
    const MeterBar& left = (*f.meters)[0];
    const MeterBar& right = (*f.meters)[1];
    EXPECT_EQ(left.height, 40);
    EXPECT_STREQ(left.color, "#ff0000");
    // y grows downward, so a bar ends at the canvas bottom and starts at canvas height minus bar
    // height: the right one runs from 40 - 20 = 20 to 40.
    EXPECT_EQ(std::tuple(left.x0, left.y0, left.x1, left.y1), std::tuple(1.0, 0.0, 7.0, 40.0));
    EXPECT_EQ(std::tuple(right.x0, right.y0, right.x1, right.y1),
              std::tuple(9.0, 20.0, 15.0, 40.0));

    in.meter_canvas_height = 80;
    in.now_s += tick_s;
    f = tick.run(in);
    EXPECT_EQ((*f.meters)[1].height, 40);
    EXPECT_DOUBLE_EQ((*f.meters)[1].y0, 40.0);
}

// Of the two active voices the one with the lower index supplies the phase, 1.5 and not 2.5. The
// loop seed comes from voice 0 even though it isn't sounding.
TEST(SnapshotEngine, FirstSoundingVoiceAndVoiceZerosSeed) {
    PolyFMSynth synth(44100, 6, false);
    synth.voices[0].lfo3_loop_seed = 11;
    synth.voices[2].active = true;
    synth.voices[2].lfo_phase = 1.5;
    synth.voices[2].lfo3_smooth_val = -0.3;
    synth.voices[4].active = true;
    synth.voices[4].lfo_phase = 2.5;
    synth.compressor.current_gr = 4.5;
    const EngineSnapshot s = snapshot_engine(synth);
    EXPECT_TRUE(s.voice_active);
    EXPECT_EQ(s.lfo_phase, 1.5);
    EXPECT_EQ(s.lfo3_smooth_val, -0.3);
    EXPECT_EQ(s.lfo3_loop_seed, 11);
    EXPECT_EQ(s.current_gr, 4.5);

    synth.voices[2].active = synth.voices[4].active = false;
    EXPECT_FALSE(snapshot_engine(synth).voice_active);
}

}  // namespace
}  // namespace zarvo
