#include "preset_store/preset_transition.h"

#include <algorithm>
#include <exception>
#include <string>

namespace zarvo {

PresetTransition::PresetTransition(ParameterBinding& binding, Schedule schedule)
    : binding_(binding), schedule_(std::move(schedule)) {}

void PresetTransition::animate_to_settings(const JsonValue::Object& target, double duration_s,
                                           int steps) {
    ++generation_;  // the running sweep, if any, stops at its next step
    running_ = false;
    try {
        binding_.loading = true;
        binding_.block_updates = true;
        if (begin_loading_ui) begin_loading_ui();

        std::vector<std::string> non_finite, clamped;
        glides_ = begin_preset_transition(target, binding_.model.vars, &non_finite, &clamped);
        if (!non_finite.empty() && binding_.console_line)
            binding_.console_line(describe_non_finite_skips(non_finite));
        if (!clamped.empty() && binding_.console_line)
            binding_.console_line(describe_clamped_values(clamped));

        if (glides_.empty()) {
            binding_.block_updates = false;
            binding_.apply_initial_settings();
            clean_up();
            return;
        }
        steps_ = std::max(1, steps);
        interval_ms_ = static_cast<int>(std::max(1.0, duration_s * 1000.0 / steps_));
        running_ = true;
        run_step(0, generation_);
        // Step 1 is scheduled: the indicator goes now, so the sweep of the controls and the
        // running displays stay visible; the guard keeps the engine out until the last step.
        clean_up();
    } catch (const std::exception& e) {
        fail(e.what());
        clean_up();
    }
}

JsonValue::Object PresetTransition::settings_to_save() const {
    JsonValue::Object settings = collect_preset_settings(binding_.model.vars);
    if (!running_) return settings;
    for (const PresetGlide& glide : glides_) {
        JsonValue end(glide.end);
        if (glide.parameter->kind() == ParamKind::integer) {
            try {
                end = JsonValue(
                    value_to_integer(ParamValue{glide.end}));  // as the last step leaves it
            } catch (const ParamReadError&) {
            }
        }
        set_member(settings, glide.parameter->name(), std::move(end));
    }
    return settings;
}

void PresetTransition::run_step(int step, unsigned generation) {
    if (generation != generation_ || !running_) return;
    try {
        run_preset_transition_step(glides_, step, steps_);
        if (step >= steps_) {
            finish();
            return;
        }
        next_step_ = step + 1;
        schedule_(interval_ms_, [this, step, generation] { run_step(step + 1, generation); });
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void PresetTransition::finish() {
    running_ = false;
    binding_.block_updates = false;
    binding_.apply_initial_settings();
}

void PresetTransition::clean_up() {
    if (end_loading_ui) end_loading_ui();
    binding_.loading = false;
}

void PresetTransition::fail(const char* what) {
    // A sweep that cannot go on must not leave the handlers switched off for good.
    running_ = false;
    binding_.block_updates = false;
    if (binding_.console_line) binding_.console_line(std::string("Preset Load Error: ") + what);
}

}  // namespace zarvo
