// Reading a preset file's text into a JsonValue.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "preset_store/json_value.h"

namespace zarvo {

// A text that is not JSON; the message says what is wrong and where ("line 3 column 7 (char 41)").
class JsonParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Nesting deeper than this is refused: no preset comes near it, and a pathological file must not
// exhaust the stack when the value is destroyed.
inline constexpr int JSON_MAX_DEPTH = 512;

// Parses one JSON value of any type, surrounded by nothing but white space. Strings must be valid
// UTF-8; a byte-order mark is refused. Numbers without a fraction or exponent become integers
// (reals when they do not fit 64 bits); the words NaN, Infinity and -Infinity are read as reals,
// as are numbers too large (±infinity, "1e400") or too small (±0, "1e-400") for a double; what
// to do with a non-finite number is the reader's choice. Throws JsonParseError.
JsonValue parse_json(std::string_view text);

// Reads a whole file and parses it. Throws std::runtime_error naming the file when it cannot be
// read ("No such file or directory: 'x.json'"), is not a regular file or is larger than a preset
// can be (FileReadError), and JsonParseError when it is not JSON.
JsonValue read_json_file(const std::string& path);

}  // namespace zarvo
