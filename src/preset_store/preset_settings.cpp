#include "preset_store/preset_settings.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <variant>

#include "params/param_ranges.h"

namespace zarvo {

namespace {

// A stored value read as a number, the way a numeric parameter takes it; nothing when it is no
// number (null, array, object, a text that no number reads from).
std::optional<double> stored_number(const JsonValue& value) {
    if (value.is_real()) return value.as_real();
    if (value.is_integer()) return static_cast<double>(value.as_integer());
    if (value.is_bool()) return value.as_bool() ? 1.0 : 0.0;
    if (value.is_string()) {
        try {
            return value_to_double(ParamValue{value.as_string()});
        } catch (const ParamReadError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

JsonValue json_of(const ParamValue& value) {
    return std::visit([](const auto& v) { return JsonValue(v); }, value);
}

}  // namespace

JsonValue::Object normalize_preset_settings(const JsonValue::Object& settings,
                                            const ParameterSet& vars) {
    JsonValue::Object normalized;
    for (const auto& [key, value] : settings) {
        if (vars.contains(key)) set_member(normalized, key, value);
    }
    for (const auto& row : OLDER_PRESET_KEYS) {
        if (const JsonValue* value = find_member(settings, row.older)) {
            set_member(normalized, std::string(row.parameter), *value);
        }
    }
    return normalized;
}

std::optional<JsonValue::Object> settings_of_loaded_preset(const JsonValue& loaded,
                                                           const ParameterSet& vars) {
    if (!loaded.is_object() || loaded.as_object().empty()) return std::nullopt;
    const JsonValue* settings = loaded.find("settings");
    if (settings == nullptr) settings = &loaded;
    if (!settings->is_object()) return JsonValue::Object{};
    return normalize_preset_settings(settings->as_object(), vars);
}

std::vector<PresetGlide> begin_preset_transition(const JsonValue::Object& settings,
                                                 ParameterSet& vars,
                                                 std::vector<std::string>* non_finite,
                                                 std::vector<std::string>* clamped) {
    std::vector<PresetGlide> glides;
    for (Parameter& parameter : vars) {
        // The REC switch mirrors the recorder, and "Overwrite" is the user's choice for the
        // next save: every preset stores both, and neither is the sound's.
        if (parameter.name() == "recording" || parameter.name() == "preset_overwrite") continue;
        const JsonValue* stored = find_member(settings, parameter.name());
        if (stored == nullptr || stored->is_null()) continue;
        switch (parameter.kind()) {
            case ParamKind::real:
            case ParamKind::integer: {
                std::optional<double> end = stored_number(*stored);
                if (!end) break;
                if (!std::isfinite(*end)) {
                    if (non_finite) non_finite->push_back(parameter.name());
                    break;
                }
                // What no control could set never reaches the handlers, readouts and integer
                // reads: "octave": 1000 would silence every key, -1e300 no integer holds.
                if (const auto range = param_range(parameter.name())) {
                    const double inside = std::clamp(*end, range->min, range->max);
                    if (inside != *end && clamped) clamped->push_back(parameter.name());
                    end = inside;
                }
                try {
                    double start = parameter.get_double();
                    if (!std::isfinite(start)) start = *end;  // nothing sensible to glide from
                    glides.push_back({&parameter, start, *end});
                } catch (const ParamReadError&) {
                    // The current value is no number: nothing to glide from, left alone.
                }
                break;
            }
            case ParamKind::text:
                if (stored->is_string()) parameter.set(stored->as_string());
                break;
            case ParamKind::boolean:
                if (stored->is_bool()) parameter.set(stored->as_bool());
                break;
        }
    }
    return glides;
}

namespace {

std::string name_list(std::string line, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) line += ", ";
        line += names[i];
    }
    return line;
}

}  // namespace

std::string describe_non_finite_skips(const std::vector<std::string>& names) {
    return name_list("Preset values skipped (not finite): ", names);
}

std::string describe_clamped_values(const std::vector<std::string>& names) {
    return name_list("Preset values clamped to their range: ", names);
}

double preset_glide_value(const PresetGlide& glide, int step, int steps) {
    // The last step lands exactly on the stored value: start + (end − start) × S / S can miss it
    // by a rounding step, and a load followed by a save would then rewrite the preset.
    if (step >= steps) return glide.end;
    return glide.start + (glide.end - glide.start) * step / steps;
}

void run_preset_transition_step(const std::vector<PresetGlide>& glides, int step, int steps) {
    for (const PresetGlide& glide : glides) {
        glide.parameter->set(preset_glide_value(glide, step, steps));
    }
}

void apply_preset_settings(const JsonValue::Object& settings, ParameterSet& vars, int steps,
                           std::ostream* console) {
    std::vector<std::string> non_finite, clamped;
    const std::vector<PresetGlide> glides =
        begin_preset_transition(settings, vars, &non_finite, &clamped);
    if (console && !non_finite.empty()) *console << describe_non_finite_skips(non_finite) << '\n';
    if (console && !clamped.empty()) *console << describe_clamped_values(clamped) << '\n';
    run_preset_transition_step(glides, steps, steps);
}

bool apply_loaded_preset(const JsonValue& loaded, ParameterSet& vars,
                         const std::optional<std::string>& preset_name, std::ostream* console) {
    std::optional<JsonValue::Object> settings = settings_of_loaded_preset(loaded, vars);
    if (!settings) return false;
    if (preset_name) {
        if (Parameter* name = vars.find("preset_name")) name->set(*preset_name);
    }
    apply_preset_settings(*settings, vars, PRESET_TRANSITION_STEPS, console);
    return true;
}

JsonValue::Object collect_preset_settings(const ParameterSet& vars) {
    JsonValue::Object settings;
    settings.reserve(vars.size());
    for (const Parameter& parameter : vars) {
        JsonValue value;
        try {
            value = json_of(parameter.value());
        } catch (const ParamReadError&) {
            value = json_of(parameter.raw());
        }
        settings.emplace_back(parameter.name(), std::move(value));
    }
    return settings;
}

JsonValue collect_preset_data(const ParameterSet& vars) {
    return JsonValue(JsonValue::Object{{"settings", collect_preset_settings(vars)}});
}

}  // namespace zarvo
