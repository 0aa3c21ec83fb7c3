/*
 * Turns a key code into a key-symbol name and a name into a note index; the names are spelled as
 * in KEY_MAP, so the first result can feed the second.
 */
#include "playing/key_map.h"

namespace zarvo {

std::optional<int> note_index(std::string_view name) {
    for (const auto& [key, index] : KEY_MAP) {
        if (key == name) return index;
    }
    return std::nullopt;
}

std::string key_symbol_name(int key_code) {
    if (key_code >= 'A' && key_code <= 'Z')
        return std::string(1, static_cast<char>(key_code - 'A' + 'a'));
    if (key_code >= 'a' && key_code <= 'z') return std::string(1, static_cast<char>(key_code));
    // The punctuation keys of the three playing rows; other keys keep no name.
    static constexpr std::array<std::pair<int, std::string_view>, 8> punctuation = {{
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'\\', "backslash"},
        {'[', "bracketleft"},
        {']', "bracketright"},
    }};
    for (const auto& [code, name] : punctuation) {
        if (code == key_code) return std::string(name);
    }
    // The empty name matches no entry of KEY_MAP, so such a key gets no note index.
    return {};
}

}  // namespace zarvo
