// Input echoed back in an error message: a line of a score, a command-line word, a stored value.
// Such text can be megabytes long or hold control characters and broken UTF-8, none of which
// belongs in a one-line message on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo {

inline constexpr std::size_t EXCERPT_MAX_CHARS = 80;

// At most max_chars characters of `text`, printable: valid UTF-8 stays as it is, a backslash
// becomes "\\", tab, line feed and carriage return become "\t", "\n", "\r", and any other control
// character or byte that is not UTF-8 becomes "\xNN". A cut text ends in "...".
std::string text_excerpt(std::string_view text, std::size_t max_chars = EXCERPT_MAX_CHARS);

}  // namespace zarvo
