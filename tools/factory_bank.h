// The factory bank: the sounds a new user finds in the preset list. Each one is a fresh start's
// parameter set with a handful of changes, saved through the preset store so its file has the
// exact layout of a preset saved from the dashboard.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/parameter.h"
#include "preset_store/json_value.h"

namespace zarvo {

// One parameter of a factory sound, as a control would leave it. Whole numbers are written as
// reals (4.0): an integer parameter reads them as integers and the file stores them so.
struct FactorySetting {
    std::string_view name;
    ParamValue value;
    FactorySetting(std::string_view n, double v) : name(n), value(v) {}
    FactorySetting(std::string_view n, bool v) : name(n), value(v) {}
    FactorySetting(std::string_view n, const char* v) : name(n), value(std::string(v)) {}
};

struct FactoryPreset {
    std::string_view name;      // the file name and the list entry
    std::string_view category;  // what a musician would look for: "Bass", "Pad", ...
    std::vector<FactorySetting> settings;
};

const std::vector<FactoryPreset>& factory_presets();

// The whole file content before the store adds "metadata": {"settings": {...all 107...}}.
// Throws std::out_of_range naming a setting that is no parameter.
JsonValue factory_preset_data(const FactoryPreset& preset);

// Saves every factory preset into `folder` (created when missing), except those whose file there
// already holds the same settings; false when any save failed.
// The store's console lines go to `console`.
bool write_factory_bank(const std::string& folder, std::ostream& console);

}  // namespace zarvo
