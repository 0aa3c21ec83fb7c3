// Readout patterns of the knobs and faders: one fixed-point placeholder in braces with literal
// text around it, "{:.2f}", "{:.0f}dB", "1:{:.0f}", "{:.2f} Hz".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// The pattern applied to value, rounded to the nearest decimal as fixed-point printing does.
// Nothing when the pattern holds no placeholder of that form (or more than one).
std::optional<std::string> format_readout(std::string_view pattern, double value);

}  // namespace zarvo
