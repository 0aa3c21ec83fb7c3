// Between a preset's "settings" object and the parameter set: what a save collects and what a
// load writes back, exactly as the dashboard's preset transition does it, so the dashboard and the
// offline renderer arrive at the same parameter values from the same file.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/parameter_set.h"
#include "preset_store/json_value.h"

namespace zarvo {

// Key names of older preset files and the parameter each one stands for, in the order in which
// normalization applies them.
struct OlderPresetKey {
    std::string_view older;
    std::string_view parameter;
};
inline constexpr std::array<OlderPresetKey, 13> OLDER_PRESET_KEYS{{
    {"master_volume", "vol"},
    {"mix_level", "mix"},
    {"fm_amount", "fm"},
    {"feedback_amount", "feedback"},
    {"hard_sync_ratio", "ratio"},
    {"hard_sync_enabled", "sync"},
    {"osc1_frequency", "osc1_freq_hz"},
    {"osc2_frequency", "osc2_freq_hz"},
    {"osc3_frequency", "osc3_freq_hz"},
    {"delay_time1_ms", "delay_time1"},
    {"delay_time2_ms", "delay_time2"},
    {"delay_linked", "delay_link"},
    {"delay_ping_pong", "delay_pingpong"},
}};

// A preset transition: numeric parameters glide there in this many steps over this time.
inline constexpr int PRESET_TRANSITION_STEPS = 35;
inline constexpr double PRESET_TRANSITION_SECONDS = 0.7;

// The settings as the parameters know them: the members named after a parameter, in the file's
// order, then every older key of the table, which wins over the current name when both are there.
// Everything else ("metadata", unknown keys) is dropped.
JsonValue::Object normalize_preset_settings(const JsonValue::Object& settings,
                                            const ParameterSet& vars);

// The normalized settings of a loaded preset: its "settings" member, or the object itself when it
// has none (older flat layout); a "settings" member that is not an object counts as empty.
// Nothing when the loaded value is not an object or is an empty one: such a load changes nothing.
std::optional<JsonValue::Object> settings_of_loaded_preset(const JsonValue& loaded,
                                                           const ParameterSet& vars);

// One numeric parameter on its way to its stored value.
struct PresetGlide {
    Parameter* parameter;
    double start;  // the parameter's value when the transition began
    double end;    // the stored value read as a number
};

// The start of a transition. Goes through the parameters in the set's order, skipping those that
// the settings lack or hold as null: a real or integer parameter becomes a glide when both its
// current value and the stored one read as numbers (a number, a boolean as 0 or 1, a numeric
// text); a text parameter is set at once to a stored text, a boolean one to a stored boolean;
// values of any other kind are skipped. A stored number that is not finite (NaN, ±Infinity) is
// skipped too, and its parameter's name added to `non_finite` when given: a hand-edited file
// must not silence the instrument. A stored number outside the range of the parameter's control
// (param_range) glides to the nearer end of it instead, and the name goes to `clamped` when
// given. `recording` is left as it is, since loading starts no recorder, and so is
// `preset_overwrite`, the user's choice for the next save. Returns the glides, in the set's
// order.
std::vector<PresetGlide> begin_preset_transition(const JsonValue::Object& settings,
                                                 ParameterSet& vars,
                                                 std::vector<std::string>* non_finite = nullptr,
                                                 std::vector<std::string>* clamped = nullptr);

// The console lines naming the parameters whose stored numbers were not finite, and those that
// were brought into their control's range.
std::string describe_non_finite_skips(const std::vector<std::string>& names);
std::string describe_clamped_values(const std::vector<std::string>& names);

// A glide's value at interpolation step `step` of `steps`: start + (end − start) × step / steps,
// except that the last step (and any beyond it) gives `end` itself, so a load followed by a save
// writes back the stored value unchanged.
double preset_glide_value(const PresetGlide& glide, int step, int steps);

// Writes every glide's value for interpolation step `step` (integer parameters read it truncated).
void run_preset_transition_step(const std::vector<PresetGlide>& glides, int step, int steps);

// The parameter values at the end of a transition, in one go: begin_preset_transition, then the
// last interpolation step. Writes notify the parameters' listeners; a caller that mirrors the
// dashboard holds its block_updates guard around this and runs apply_initial_settings after.
// Non-finite and clamped stored numbers are reported as a line each on `console`, when given.
void apply_preset_settings(const JsonValue::Object& settings, ParameterSet& vars,
                           int steps = PRESET_TRANSITION_STEPS, std::ostream* console = nullptr);

// A whole load from the store's result: when it brings settings (see settings_of_loaded_preset),
// writes `preset_name` to the parameter of that name if a name is given, then applies the
// settings and returns true. Returns false, changing nothing, otherwise.
bool apply_loaded_preset(const JsonValue& loaded, ParameterSet& vars,
                         const std::optional<std::string>& preset_name = std::nullopt,
                         std::ostream* console = nullptr);

// Every parameter's current value, in the set's order, keyed by name: reals as JSON reals,
// integers as JSON integers, booleans, texts. A value that its kind cannot read (text left in a
// real parameter) is kept as it was written rather than lost.
JsonValue::Object collect_preset_settings(const ParameterSet& vars);

// What the dashboard hands to PresetManager::save_preset: an object whose only member is
// "settings".
JsonValue collect_preset_data(const ParameterSet& vars);

}  // namespace zarvo
