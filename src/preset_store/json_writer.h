// Writing a JsonValue in the layout of a preset file: two spaces of indentation per level, one
// member or element per line, ": " between key and value, characters outside ASCII as themselves.
#pragma once

#include <string>
#include <string_view>

#include "preset_store/json_value.h"

namespace zarvo {

// The platform's text line end, used between the lines of a preset file.
#ifdef _WIN32
inline constexpr std::string_view TEXT_LINE_END = "\r\n";
#else
inline constexpr std::string_view TEXT_LINE_END = "\n";
#endif

// The whole text, with no line end after the last brace. Empty objects and arrays are written
// "{}" and "[]". Throws std::runtime_error when a key or text is not valid UTF-8, since the file
// would not read back.
std::string write_json(const JsonValue& value, std::string_view line_end = TEXT_LINE_END);

// A real as the shortest decimal text that reads back to the same double, always with a point or
// an exponent: "1.0", "0.707", "-0.0", "123456789.0"; exponent form (at least two exponent
// digits, with sign) below 1e-4 and from 1e16 in magnitude: "1e-05", "1e+16", "2.5e-07".
// Non-finite values are the words NaN, Infinity and -Infinity.
std::string format_json_real(double value);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zarvo
