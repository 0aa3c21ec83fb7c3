// Names for presets saved without a chosen name: seven templates filled from fixed word lists and
// number ranges, every choice uniform. A name already in the store is not handed out again.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// The word lists the templates draw from.
struct PresetNameWords {
    static const std::vector<std::string_view> first_names;
    static const std::vector<std::string_view> surnames;
    static const std::vector<std::string_view> adjectives;
    static const std::vector<std::string_view> nouns;
    static const std::vector<std::string_view> places;
    static const std::vector<std::string_view> nicknames;
    static const std::vector<std::string_view> roman_numerals;
    static const std::vector<std::string_view> phrases;
};

inline constexpr int PRESET_NAME_TEMPLATES = 7;

// A uniform whole number in low … high, both ends included. The default draws from a generator
// seeded once per process; tests script the choices.
using PickInteger = std::function<long long(long long low, long long high)>;
PickInteger default_name_picker();

// One name: a template chosen uniformly (1 … 7), then its pieces left to right.
std::string generate_preset_name(const PickInteger& pick);

// A generated name that names none of `taken`: a clash is generated again up to `retries` times;
// a name that still clashes gets " 2", " 3", … until it is free.
std::string generate_unused_preset_name(const PickInteger& pick, std::span<const std::string> taken,
                                        int retries = 8);

}  // namespace zarvo
