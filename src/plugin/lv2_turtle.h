// The bundle's Turtle files, written from the sound-control table and the factory bank: the
// manifest, the plugin's description with one control port per sound control, and one LV2
// preset per factory preset (its control values and its whole parameter set as state).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

struct LV2Preset {
    std::string name;                    // the factory preset's name, its file name's stem
    std::string slug;                    // the end of its URI and its file's name
    std::vector<double> control_values;  // one per control port, in port order
    std::string settings_json;           // the state: the preset store's JSON text
};

// A factory preset as the plugin has it after loading `json` (a preset file's text): its control
// values and the state it saves. Throws std::runtime_error for a text that is no preset.
LV2Preset lv2_preset_from_json(const std::string& name, std::string_view json);

// A name as a URI and file name part: lower-case letters and digits, runs of anything else as
// one '-' ("Lo-Fi Rectified Keys" → "lo-fi-rectified-keys").
std::string preset_slug(std::string_view name);
// Gives each preset a slug of its own, numbering repeats ("pad", "pad-2").
void assign_preset_slugs(std::vector<LV2Preset>& presets);

std::string manifest_turtle(const std::vector<LV2Preset>& presets);
std::string plugin_turtle();
std::string preset_turtle(const LV2Preset& preset);
std::string preset_file(const LV2Preset& preset);  // "presets/<slug>.ttl"

// A text as a Turtle string literal, quoted and escaped.
std::string turtle_string(std::string_view text);

}  // namespace zarvo
