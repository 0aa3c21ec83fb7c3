/*
 * Runs preset loads against a real model, binding and synthesizer, and checks what changes at
 * once, what glides and when the engine hears of it. Loading a preset writes step 0 and hands the
 * next step to the fixture's queue; each tick() then runs one step, which may queue another. While
 * the sweep lasts, block_updates keeps the engine on its old values, and the last step releases
 * it. The tests also cover a second load, a save and a failure in mid-sweep.
 */
#include "preset_store/preset_transition.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "params/parameter_model.h"

namespace zarvo {
namespace {

using Object = JsonValue::Object;

// A full parameter set bound to a real synthesizer; the timer is a queue run by hand and the
// loading indicator a log.
class TransitionTest : public ::testing::Test {
  protected:
    TransitionTest()
        : synth(44100, 6, false),
          binding(make_model(), synth),
          transition(binding, [this](int delay_ms, std::function<void()> step) {
              delays.push_back(delay_ms);
              timer.push_back(std::move(step));
          }) {
        binding.console_line = [this](const std::string& line) { console.push_back(line); };
        transition.begin_loading_ui = [this] {
            events.push_back("begin");
            // Both flags must already be up when the indicator appears, so this is checked inside
            // the hook.
            EXPECT_TRUE(binding.loading && binding.block_updates);
        };
        transition.end_loading_ui = [this] { events.push_back("end"); };
        binding.apply_initial_settings();
    }

    // Called from the constructor's initializer list, so that the layout parameters exist before
    // the binding receives the model.
    ParameterModel& make_model() {
        model.add_layout_parameters();
        return model;
    }
    Parameter& var(const char* name) { return model.vars[name]; }
    // Fires the oldest scheduled step; false when none is waiting.
    bool tick() {
        if (timer.empty()) return false;
        // The step is taken off the queue before it runs, because it may queue its successor; the
        // queue then holds only steps still waiting.
        auto step = std::move(timer.front());
        timer.pop_front();
        step();
        return true;
    }

    // Declaration order matters: the binding is built from the model and the synthesizer, and the
    // transition from the binding. The queue comes after the transition, so the timer callback
    // must not be called during the transition's construction.
    ParameterModel model;
    PolyFMSynth synth;
    ParameterBinding binding;
    PresetTransition transition;
    std::deque<std::function<void()>> timer;
    std::vector<int> delays;
    std::vector<std::string> events, console;
};

TEST_F(TransitionTest, KnobsSweepIn35StepsAndTheEngineChangesOnlyAtTheLast) {
    std::vector<double> vol_seen;
    var("vol").add_listener([&] { vol_seen.push_back(var("vol").get_double()); });
    transition.animate_to_settings(
        Object{{"vol", 0.3}, {"fm", "1.5"}, {"scale", "dorian"}, {"sync", false}, {"mix", "loud"}});

    // Texts and switches at once, the sweep at step 0, the indicator already gone.
    EXPECT_EQ(var("scale").get_string(), "dorian");
    EXPECT_FALSE(var("sync").get_bool());
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(binding.loading);
    EXPECT_TRUE(binding.block_updates);
    EXPECT_EQ(transition.interval_ms(), 20);

    int steps = 0;
    while (binding.block_updates) {
        // Checked before each tick, the 35th included, so an engine update even one step early
        // fails.
        EXPECT_EQ(synth.master_volume, 1.0) << "before step " << steps + 1;
        EXPECT_EQ(synth.voices[0].fm_amount, 5.0);
        ASSERT_TRUE(tick());
        ++steps;
    }
    EXPECT_EQ(steps, 35);
    EXPECT_FALSE(tick());
    // Step 0 and steps 1 to 34 each schedule one successor, which makes 35 delays; the last step
    // schedules none.
    EXPECT_EQ(delays, std::vector<int>(35, 20));
    EXPECT_EQ(vol_seen.size(), 36u);  // steps 0 … 35, each one a visible knob position
    // The first step after the start covers 1/35 of the way from 1.0 to 0.3: 1.0 − 0.02 = 0.98.
    EXPECT_DOUBLE_EQ(vol_seen[1], 1.0 - 0.7 / 35);
    for (std::size_t i = 1; i < vol_seen.size(); ++i) EXPECT_LT(vol_seen[i], vol_seen[i - 1]);
    EXPECT_EQ(synth.master_volume, 0.3);
    EXPECT_EQ(synth.voices[0].fm_amount, 1.5);  // numeric text read as a number
    EXPECT_EQ(var("mix").get_double(), 0.5);    // non-numeric text left alone
    EXPECT_FALSE(synth.voices[0].hard_sync_enabled);
}

TEST_F(TransitionTest, NothingToGlideReachesTheEngineAtOnce) {
    var("preset_overwrite").set(false);
    // A text is set directly and a null is skipped, so no glide remains and no timer step is
    // needed.
    transition.animate_to_settings(Object{{"arp_mode", "Down"}, {"vol", nullptr}});
    EXPECT_FALSE(binding.block_updates);
    EXPECT_FALSE(binding.loading);
    EXPECT_FALSE(transition.running());
    EXPECT_TRUE(timer.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(synth.arpeggiator.mode, "Down");
}

TEST_F(TransitionTest, ASecondLoadTakesOverFromTheValuesReached) {
    transition.animate_to_settings(Object{{"vol", 0.0}});
    for (int i = 0; i < 10; ++i) tick();  // steps 1 … 10
    const double reached = var("vol").get_double();
    EXPECT_NEAR(reached, 1.0 - 10.0 / 35, 1e-12);

    transition.animate_to_settings(Object{{"vol", 0.5}});
    EXPECT_EQ(var("vol").get_double(), reached);  // step 0 of the new sweep starts there
    // Step 11 of the first sweep is still queued, since this timer cannot cancel. If it carried
    // on, the old sweep would finish first and unblock updates early, and the later ticks would be
    // counted as well. Exactly one tick, the new sweep's last, may find updates unblocked.
    int applied = 0;
    while (tick()) applied += binding.block_updates ? 0 : 1;
    EXPECT_EQ(applied, 1) << "the first sweep's pending step must not run on";
    EXPECT_EQ(var("vol").get_double(), 0.5);
    EXPECT_EQ(synth.master_volume, 0.5);
}

// A save in the middle of a sweep stores where every glide is going, integers as integers; the
// parameters that do not glide as they stand.
TEST_F(TransitionTest, WhatASaveStoresMidSweepIsThePresetBeingLoaded) {
    var("fm").set(2.5);
    transition.animate_to_settings(Object{{"vol", 0.25}, {"algorithm", 9}, {"key", "E"}});
    for (int i = 0; i < 10; ++i) tick();
    ASSERT_TRUE(transition.running());
    const Object saved = transition.settings_to_save();
    EXPECT_EQ(saved.size(), model.vars.size());
    // The knob itself is only at about 0.786 here (1 − 0.75 × 10 / 35), so this value comes from
    // the glide's target.
    EXPECT_EQ(*find_member(saved, "vol"), JsonValue(0.25));
    EXPECT_EQ(*find_member(saved, "algorithm"), JsonValue(9LL));
    EXPECT_EQ(*find_member(saved, "key"), JsonValue("E"));
    EXPECT_EQ(*find_member(saved, "fm"), JsonValue(2.5));
    while (tick()) {
    }
    EXPECT_EQ(transition.settings_to_save(), collect_preset_settings(model.vars));
}

TEST_F(TransitionTest, NonFiniteNumbersAreSkippedAndNamed) {
    transition.animate_to_settings(Object{{"vol", std::numeric_limits<double>::quiet_NaN()},
                                          {"fm", -std::numeric_limits<double>::infinity()},
                                          {"recording", true},
                                          {"mix", 0.25}});
    while (tick()) {
    }
    EXPECT_EQ(console, std::vector<std::string>{"Preset values skipped (not finite): vol, fm"});
    // The sweep of mix has completed by now, so the engine was updated and still kept its volume.
    EXPECT_EQ(synth.master_volume, 1.0);
    EXPECT_EQ(var("fm").get_double(), 5.0);
    EXPECT_FALSE(var("recording").get_bool());
    EXPECT_EQ(var("mix").get_double(), 0.25);
}

TEST_F(TransitionTest, AFailingStepLeavesTheHandlersWorking) {
    int writes = 0;
    // Step 0 makes the first write during the load itself, so the third write is step 2, inside a
    // tick. tick() catches nothing: the transition has to stop the sweep, log the error and
    // unblock updates, or knob handlers would stay blocked.
    var("vol").add_listener([&] {
        if (++writes == 3) throw std::runtime_error("knob gone");
    });
    transition.animate_to_settings(Object{{"vol", 0.2}});
    while (tick()) {
    }
    EXPECT_FALSE(binding.block_updates);
    EXPECT_FALSE(transition.running());
    EXPECT_EQ(console, std::vector<std::string>{"Preset Load Error: knob gone"});
}

}  // namespace
}  // namespace zarvo
