/*
 * Replaces the random source with a scripted one to test how preset names are built. A script
 * holds the template number first, then one choice for each piece in the order the generator asks,
 * while ScriptedPicker logs the requested ranges. The tests compare names and ranges with those
 * scripts, including clashes with taken names. The default picker is tested with real draws
 * instead, by the shapes of the names alone.
 */
#include "preset_store/preset_name_generator.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace zarvo {
namespace {

using W = PresetNameWords;

// Hands out the scripted choices in order and records the ranges it was asked for.
struct ScriptedPicker {
    explicit ScriptedPicker(std::initializer_list<long long> script = {}) : choices(script) {}
    std::deque<long long> choices;
    std::vector<std::pair<long long, long long>> asked;
    // The returned function refers back to this object, which must outlive it. A temporary picker
    // works as a call argument because it lives until the full expression ends.
    PickInteger picker() {
        return [this](long long low, long long high) {
            asked.emplace_back(low, high);
            // An exhausted script yields the lowest value asked for, so an empty one selects
            // template 1. Scripted values are not checked against the range.
            long long v = choices.empty() ? low : choices.front();
            if (!choices.empty()) choices.pop_front();
            return v;
        };
    }
};

// Gives a regex group such as (a|b|c). Words go in unescaped, so special characters in a word
// would act as pattern.
std::string alternatives(const std::vector<std::string_view>& words) {
    std::string re = "(";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) re += '|';
        re += words[i];
    }
    return re + ")";
}

TEST(GeneratePresetName, EachTemplateJoinsItsPiecesAndAsksForItsRanges) {
    const std::string adj = alternatives(W::adjectives), noun = alternatives(W::nouns),
                      first = alternatives(W::first_names), sur = alternatives(W::surnames),
                      place = alternatives(W::places), nick = alternatives(W::nicknames),
                      roman = alternatives(W::roman_numerals), phrase = alternatives(W::phrases);
    // Both ends of a range can be drawn: {0, 17} allows 18 choices, and {10, 999} gives two or
    // three digits without a leading zero, hence [1-9][0-9]{1,2}.
    const struct {
        int number;
        std::string pattern;
        std::vector<std::pair<long long, long long>> ranges;  // after the template choice
    } templates[] = {
        {1, adj + " " + noun + " [1-9][0-9]{1,2}", {{0, 17}, {0, 21}, {10, 999}}},
        {2, first + " " + sur + " - " + noun, {{0, 19}, {0, 11}, {0, 21}}},
        {3, place + " " + noun + " " + roman, {{0, 11}, {0, 21}, {0, 9}}},
        {4, noun + "-" + nick + "-[1-9][0-9]{2}", {{0, 21}, {0, 12}, {100, 999}}},
        {5, phrase, {{0, 7}}},
        {6, first + "-" + nick + "-[1-9][0-9]?", {{0, 19}, {0, 12}, {1, 99}}},
        {7, adj + "-" + noun + "-[1-9][0-9]{3}", {{0, 17}, {0, 21}, {1000, 9999}}},
    };
    for (const auto& t : templates) {
        const std::regex pattern(t.pattern);
        for (int top : {0, 1}) {  // every choice at its lowest, then at its highest
            ScriptedPicker script;
            script.choices.push_back(t.number);
            for (const auto& r : t.ranges) script.choices.push_back(top ? r.second : r.first);
            const std::string name = generate_preset_name(script.picker());
            EXPECT_TRUE(std::regex_match(name, pattern)) << t.number << ": " << name;
            ASSERT_FALSE(script.asked.empty());
            EXPECT_EQ(script.asked.front(), std::make_pair(1LL, 7LL));
            // Comparing the whole remainder also catches missing, surplus or reordered requests.
            EXPECT_EQ(std::vector(script.asked.begin() + 1, script.asked.end()), t.ranges)
                << "template " << t.number;
        }
    }
}

TEST(GeneratePresetName, EveryWordOfEveryListCanAppear) {
    // Template, the list's place among its pieces, the list.
    const struct {
        int number;
        int piece;
        const std::vector<std::string_view>* list;
    } uses[] = {
        {1, 0, &W::adjectives}, {1, 1, &W::nouns},   {2, 0, &W::first_names},
        {2, 1, &W::surnames},   {3, 0, &W::places},  {3, 2, &W::roman_numerals},
        {4, 1, &W::nicknames},  {5, 0, &W::phrases},
    };
    for (const auto& u : uses) {
        for (std::size_t i = 0; i < u.list->size(); ++i) {
            ScriptedPicker script;
            // Three zeros are enough for the longest template, and leftovers are ignored. Piece n
            // sits at index 1 + n, behind the template number.
            script.choices = {u.number, 0, 0, 0};
            script.choices[1 + u.piece] = static_cast<long long>(i);
            const std::string name = generate_preset_name(script.picker());
            EXPECT_NE(name.find((*u.list)[i]), std::string::npos) << name;
        }
    }
    // Indices count from zero: template 2 with first name 0, surname 2 and noun 4. The full text
    // also pins order and joints.
    EXPECT_EQ(generate_preset_name(ScriptedPicker{2, 0, 2, 4}.picker()), "Ivrel Zieliński - Phase");
    EXPECT_EQ(generate_preset_name(ScriptedPicker{3, 5, 10, 9}.picker()), "Gdańsk Nimbus X");
}

TEST(GeneratePresetName, TheDefaultPickerReachesEveryTemplate) {
    const PickInteger pick = default_name_picker();
    std::set<std::string> shapes;
    // If draws are even, one given phrase has a chance of 1/7 × 1/8, about 36 in 2000 names, so
    // the rarer phrase shapes should turn up too.
    for (int i = 0; i < 2000; ++i) {
        const std::string name = generate_preset_name(pick);
        ASSERT_FALSE(name.empty());
        // The joints tell the templates apart well enough: " - ", "-" and spaces.
        shapes.insert(std::regex_replace(name, std::regex("[^ -]+"), "w"));
    }
    // "w w w" (1, 3, and phrases of three words), "w w - w", "w-w-w", "w w" / "w w w w" phrases.
    EXPECT_TRUE(shapes.contains("w w w"));
    EXPECT_TRUE(shapes.contains("w w - w"));
    EXPECT_TRUE(shapes.contains("w-w-w"));
    EXPECT_TRUE(shapes.contains("w w"));
    EXPECT_TRUE(shapes.contains("w w w w"));
}

TEST(GenerateUnusedPresetName, ATakenNameIsDrawnAgainThenNumbered) {
    const std::vector<std::string> taken = {"Midnight Echoes", "Cold Neon River",
                                            "Cold Neon River 2"};
    // The first draw clashes, the second does not.
    ScriptedPicker once{5, 0, 5, 6};
    EXPECT_EQ(generate_unused_preset_name(once.picker(), taken), "Dusty Pulse Alley");

    // Every draw clashes: after the retries the name gets the first free number.
    ScriptedPicker always;
    // More pairs than needed: surplus draws would clash as well and show in the request count,
    // instead of falling back to the lowest choices.
    for (int i = 0; i < 10; ++i) always.choices.insert(always.choices.end(), {5, 2});
    // Four retries after the first draw make five draws. The plain name and the one numbered 2 are
    // taken, which leaves 3.
    EXPECT_EQ(generate_unused_preset_name(always.picker(), taken, 4), "Cold Neon River 3");
    EXPECT_EQ(always.asked.size(), 10u);  // five draws of two choices each
}

}  // namespace
}  // namespace zarvo
