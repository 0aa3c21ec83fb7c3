// Where the dashboard's controls can put each numeric parameter: the range of its knob or fader,
// or of the list, menu or buttons that write it (read from the sound-control table, plus the few
// controls outside it). A number that arrives any other way (a hand-edited preset) is clamped
// into it, so the handlers, readouts and integer conversions downstream only ever see values the
// controls could have made.
#pragma once

#include <optional>
#include <string_view>

namespace zarvo {

struct ParamRange {
    double min;
    double max;
};

// The range of a numeric parameter; nothing for one that no control sets (the LFO scopes'
// phase offsets) and for every text or boolean parameter. A Rate knob whose range a switch
// narrows ("Ultra Low", "Low") has the widest of its ranges here.
std::optional<ParamRange> param_range(std::string_view parameter);

}  // namespace zarvo
