/*
 * Builds the text drawn beside a knob or fader: the one braced placeholder is checked by hand, the
 * value printed to the decimals it asks for, and the literal text on both sides put back.
 */
#include "controls/readout_format.h"

#include <cstdio>

namespace zarvo {

std::optional<std::string> format_readout(std::string_view pattern, double value) {
    const auto open = pattern.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = pattern.find('}', open);
    if (close == std::string_view::npos) return std::nullopt;
    if (pattern.find_first_of("{}", close + 1) != std::string_view::npos) return std::nullopt;

    // The placeholder is ":.Nf" with N of one or two digits.
    const std::string_view field = pattern.substr(open + 1, close - open - 1);
    if (field.size() < 4 || field.size() > 5 || field[0] != ':' || field[1] != '.' ||
        field.back() != 'f')
        return std::nullopt;
    int decimals = 0;
    // Between the dot and the closing "f" lie the digits: ":.2f" has size 4, so one character,
    // "2", is read.
    for (const char c : field.substr(2, field.size() - 3)) {
        if (c < '0' || c > '9') return std::nullopt;
        decimals = decimals * 10 + (c - '0');
    }

    char number[400];
    std::snprintf(number, sizeof number, "%.*f", decimals, value);
    std::string text(pattern.substr(0, open));
    text += number;
    text += pattern.substr(close + 1);
    return text;
}

}  // namespace zarvo
