// The computer keyboard as a note keyboard: 34 keys in three rows, named by their lower-case
// key-symbol names, which are also the note identities the synthesizer tracks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarvo {

inline constexpr int NUM_NOTE_KEYS = 34;

// Key-symbol name → note index, bottom row first, each row from left to right.
// clang-format off
inline constexpr std::array<std::pair<std::string_view, int>, NUM_NOTE_KEYS> KEY_MAP = {{
    // bottom row: z … /
    {"z", 0}, {"x", 1}, {"c", 2}, {"v", 3}, {"b", 4}, {"n", 5}, {"m", 6},
    {"comma", 7}, {"period", 8}, {"slash", 9},
    // middle row: a … '\'
    {"a", 10}, {"s", 11}, {"d", 12}, {"f", 13}, {"g", 14}, {"h", 15}, {"j", 16}, {"k", 17},
    {"l", 18}, {"semicolon", 19}, {"apostrophe", 20}, {"backslash", 21},
    // top row: q … ]
    {"q", 22}, {"w", 23}, {"e", 24}, {"r", 25}, {"t", 26}, {"y", 27}, {"u", 28}, {"i", 29},
    {"o", 30}, {"p", 31}, {"bracketleft", 32}, {"bracketright", 33},
}};
// clang-format on

// The note index of a key-symbol name, or nothing for a key that plays no note.
std::optional<int> note_index(std::string_view name);

// The lower-case key-symbol name of a key code as the toolkit reports it (Latin-1 key codes:
// letters arrive upper-case whatever Shift or Caps Lock say, so both spellings give "z").
// Codes without a name here give an empty text; shifted punctuation ('<' instead of ',') has
// its own code and so plays nothing.
std::string key_symbol_name(int key_code);

}  // namespace zarvo
