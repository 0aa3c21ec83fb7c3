// The sweep of a preset load: texts and switches jump to their stored values, every numeric
// parameter glides there in equal steps (35 over 0.7 s), and only the last step hands the new
// settings to the engine, in one go. While it runs `block_updates` keeps the handlers quiet, so
// the controls move and the sound stays until the end.
//
// No toolkit here: the steps are scheduled through a callback (a one-shot UI timer in the
// dashboard, a hand-driven queue in tests) and the loading indicator is a pair of hooks.
#pragma once

#include <functional>
#include <vector>

#include "params/parameter_binding.h"
#include "preset_store/json_value.h"
#include "preset_store/preset_settings.h"

namespace zarvo {

class PresetTransition {
  public:
    // Runs `callback` once after `delay_ms` milliseconds on the same thread as the transition.
    using Schedule = std::function<void(int delay_ms, std::function<void()> callback)>;

    // The binding gives the guard flags, apply_initial_settings and the console. Its model's
    // `vars` are the parameters that sweep. Both must outlive every scheduled step.
    PresetTransition(ParameterBinding& binding, Schedule schedule);
    PresetTransition(const PresetTransition&) = delete;
    PresetTransition& operator=(const PresetTransition&) = delete;

    // Loading indicator, busy cursor and overlay on, and off again. Optional; each swallows its
    // own failures.
    std::function<void()> begin_loading_ui;
    std::function<void()> end_loading_ui;

    // Starts a sweep to `target` (normalized settings). A sweep already running is dropped where
    // it stands and the new one starts from the values it has reached. With nothing numeric to
    // glide the settings go to the engine at once. The indicator shows while the sweep is set up
    // and is cleaned up as soon as step 0 is written and step 1 scheduled; `block_updates` stays
    // set until the last step.
    void animate_to_settings(const JsonValue::Object& target,
                             double duration_s = PRESET_TRANSITION_SECONDS,
                             int steps = PRESET_TRANSITION_STEPS);

    // What a save stores now: every parameter's current value, except that a parameter still
    // gliding is stored at the end of its glide, so a save during the sweep writes the preset
    // being loaded rather than a blend of two sounds.
    JsonValue::Object settings_to_save() const;

    bool running() const { return running_; }
    int next_step() const { return next_step_; }  // the step the timer will write next
    int interval_ms() const { return interval_ms_; }

  private:
    void run_step(int step, unsigned generation);
    void finish();    // last step: the guard off, the engine takes the settings
    void clean_up();  // indicator off, `loading` clear
    void fail(const char* what);

    ParameterBinding& binding_;
    Schedule schedule_;
    std::vector<PresetGlide> glides_;
    int steps_ = PRESET_TRANSITION_STEPS;
    int interval_ms_ = 20;
    int next_step_ = 0;
    bool running_ = false;
    unsigned generation_ = 0;  // a step scheduled by an earlier sweep finds it changed and stops
};

}  // namespace zarvo
