#include "params/param_ranges.h"

#include <algorithm>
#include <array>

#include "params/sound_controls.h"

namespace zarvo {

namespace {

struct RangeRow {
    std::string_view parameter;
    ParamRange range;
};

// Numbers set by controls outside the sound-control table.
constexpr std::array kOtherRanges = std::to_array<RangeRow>({
    {"octave", {0.0, 8.0}},  // the octave's "+" and "-"
    // LFO 3's loop step count follows Loop Len × Rate, at least one step
    {"lfo3_loop_steps", {1.0, 60.0}},
});

}  // namespace

std::optional<ParamRange> param_range(std::string_view parameter) {
    if (const SoundControl* control = find_sound_control(parameter)) {
        if (control->kind == ControlKind::toggle) return std::nullopt;
        if (control->kind == ControlKind::choice && !control->choices.empty() &&
            !control->choices.front().text.empty()) {
            return std::nullopt;  // a list of texts
        }
        ParamRange range{control->min, control->max};
        if (const auto& narrower = control->switched_range) {
            range.min = std::min(range.min, narrower->min);
            range.max = std::max(range.max, narrower->max);
        }
        return range;
    }
    for (const RangeRow& row : kOtherRanges)
        if (row.parameter == parameter) return row.range;
    return std::nullopt;
}

}  // namespace zarvo
