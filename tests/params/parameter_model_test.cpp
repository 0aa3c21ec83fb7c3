/*
 * Checks a parameter set against a stored preset and pins down how single parameters convert, fail
 * and notify. Each test builds its own ParameterModel, so nothing carries over from one to the
 * next. Values go in through set and come out through value or a typed read, and the expectations
 * compare the two ends of that trip. Layout parameters come from a separate call after
 * construction, so a test that needs the complete set has to make that call first. The last two
 * tests cover the octave display, which is derived from another parameter, and the tables of
 * modulation targets.
 */
#include "params/parameter_model.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zarvo {
namespace {

// The stored fresh-start preset is the one list of defaults: its settings hold every parameter in
// creation order (the order of a saved preset's keys), each with its default. A real is written
// with a decimal point ("1.0"), an integer without one ("4").
std::vector<std::pair<std::string, ParamValue>> stored_fresh_start() {
    // A file that cannot be opened gives an empty text. That does not parse, so a wrong path is
    // reported by the expectation below, together with the path.
    std::ifstream in(ZARVO_FRESH_START_PRESET);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << ZARVO_FRESH_START_PRESET;
    std::vector<std::pair<std::string, ParamValue>> out;
    // EXPECT does not end the function, so a failed parse has to leave here. The empty list then
    // fails the caller's size assertion, which is also how missing settings are noticed.
    if (doc.HasParseError() || !doc.HasMember("settings")) return out;
    const rapidjson::Value& settings = doc["settings"];
    // Walked with <, not a range-for: RapidJSON's member iterators compare ambiguously with != in
    // C++20, which clang warns about.
    for (auto member = settings.MemberBegin(); member < settings.MemberEnd(); ++member) {
        const rapidjson::Value& v = member->value;
        ParamValue value;
        if (v.IsBool()) {
            value = v.GetBool();
        } else if (v.IsString()) {
            value = std::string(v.GetString());
        } else if (v.IsInt64()) {
            // Asked before the double, because GetDouble accepts integers too: 4 has to become a
            // long long and 1.0 a double for the kinds to compare correctly.
            value = static_cast<long long>(v.GetInt64());
        } else {
            value = v.GetDouble();
        }
        out.emplace_back(member->name.GetString(), value);
    }
    return out;
}

using S = std::string;

// Uses the position of the variant's current alternative as an index. The table must list the
// kinds in the order of ParamValue's alternatives; reordering one without the other would make the
// defaults test expect the wrong kinds.
ParamKind kind_of(const ParamValue& value) {
    static constexpr ParamKind kinds[] = {ParamKind::real, ParamKind::integer, ParamKind::boolean,
                                          ParamKind::text};
    return kinds[value.index()];
}

TEST(ParameterModel, FreshStartHoldsEveryDefaultOfTheStoredFreshStartInItsOrder) {
    ParameterModel model;
    EXPECT_EQ(model.vars.size(), INIT_PARAMETER_COUNT);
    model.add_layout_parameters();
    model.add_layout_parameters();  // a second call creates nothing
    const auto stored = stored_fresh_start();
    // Both sizes are asserted because the loop below takes one stored entry for each model
    // parameter and would run past the end of a shorter list.
    ASSERT_EQ(stored.size(), PARAMETER_COUNT);
    ASSERT_EQ(model.vars.size(), PARAMETER_COUNT);

    // The two lists are walked in step, so a missing, extra or swapped parameter shows at the
    // first position where the names part.
    std::size_t i = 0;
    for (const Parameter& p : model.vars) {
        const auto& [name, value] = stored[i++];
        SCOPED_TRACE(name);
        EXPECT_EQ(p.name(), name);
        EXPECT_EQ(p.kind(), kind_of(value));
        EXPECT_EQ(p.value(), value);
    }
}

TEST(ParameterModel, LayoutParametersCanBeCreatedOneByOneAndOnlyThoseThree) {
    ParameterModel model;
    Parameter& res = model.add_layout_parameter("filter_res");
    // Compares addresses: asking again for a layout parameter returns the existing object, so
    // references handed out earlier still mean the same parameter.
    EXPECT_EQ(&res, &model.add_layout_parameter("filter_res"));
    EXPECT_EQ(model.vars.names().back(), "filter_res");
    // A name outside the layout's own is refused rather than created. The general add is strict in
    // another way: it throws for a name that is already taken, here vol.
    EXPECT_THROW(model.add_layout_parameter("vol_extra"), std::invalid_argument);
    EXPECT_THROW(model.vars.add("vol", ParamKind::real, 0.0), std::invalid_argument);
}

TEST(Parameter, IntegerReadsTruncateTowardZeroWhateverWasWritten) {
    struct Case {
        ParamValue written;
        long long reads;
    };
    // The sign shows truncation rather than rounding down: -12.7 gives -12, not -13. Text may
    // carry spaces or a plus sign and is cut in the same way, so "3.9" gives 3.
    const Case cases[] = {
        {12.7, 12},      {-12.7, -12},  {0.999, 0},   {-0.5, 0}, {S("3"), 3},
        {S(" -2 "), -2}, {S("3.9"), 3}, {S("+5"), 5}, {true, 1}, {7LL, 7},
    };
    ParameterModel model;
    Parameter& fine = model.vars["osc1_fine"];
    for (const Case& c : cases) {
        SCOPED_TRACE(value_to_text(c.written));
        fine.set(c.written);
        // The three reads have to agree on the converted number. After 12.7 is written, even
        // get_double returns 12.0, not the fraction that was written.
        EXPECT_EQ(fine.get_int(), c.reads);
        EXPECT_EQ(fine.value(), ParamValue{c.reads});
        EXPECT_EQ(fine.get_double(), static_cast<double>(c.reads));
    }
}

TEST(Parameter, UnreadableValuesFailOnReadingNotOnWriting) {
    ParameterModel model;
    struct Case {
        const char* param;
        ParamValue written;
    };
    // A number followed by other text is no number, so "1.5x" fails although it starts well. For
    // the integer octave, NaN has no integer value and 1e300 lies far beyond the range of a long
    // long.
    const Case cases[] = {
        {"vol", S("loud")},
        {"vol", S("")},
        {"osc1_fine", S("abc")},
        {"osc1_fine", S("1.5x")},
        {"octave", std::numeric_limits<double>::quiet_NaN()},
        {"octave", 1e300},
        {"sync", S("maybe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        Parameter& p = model.vars[c.param];
        EXPECT_NO_THROW(p.set(c.written));
        EXPECT_THROW(p.value(), ParamReadError);
        EXPECT_EQ(p.get_string(), value_to_text(c.written));  // shown as written
    }
}

TEST(Parameter, BooleanAndTextReads) {
    ParameterModel model;
    Parameter& sync = model.vars["sync"];
    for (auto [written, reads] : std::vector<std::pair<ParamValue, bool>>{{S("false"), false},
                                                                          {S("Yes"), true},
                                                                          {S("off"), false},
                                                                          {S("1"), true},
                                                                          {0.0, false},
                                                                          {2LL, true}}) {
        sync.set(written);
        EXPECT_EQ(sync.get_bool(), reads) << value_to_text(written);
    }
    // A text parameter keeps any text; numbers written into it read back as their text.
    Parameter& target = model.vars["lfo_target"];
    target.set("Not A Target");
    EXPECT_EQ(target.get_string(), "Not A Target");
    // The type of the number shows in its text: the double 1.0 keeps its decimal point, the
    // integer 3 has none.
    target.set(1.0);
    EXPECT_EQ(target.get_string(), "1.0");
    target.set(3);
    EXPECT_EQ(target.get_string(), "3");
}

TEST(Parameter, EveryWriteNotifiesEvenWhenUnchanged) {
    ParameterModel model;
    Parameter& vol = model.vars["vol"];
    std::vector<double> seen;
    // The listener reads the parameter itself, so the recorded numbers also prove that a new value
    // is stored before the notification goes out.
    auto id = vol.add_listener([&] { seen.push_back(vol.get_double()); });
    vol.set(1.0);  // same as the default
    vol.set(1.0);
    vol.set(0.25);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 1.0, 0.25}));

    vol.remove_listener(id);
    vol.set(0.5);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Parameter, ListenersMayRemoveOthersAndWriteDuringNotification) {
    ParameterModel model;
    Parameter& p = model.vars["arp_rate"];
    int second_calls = 0;
    // Captured by reference and filled in after the first listener is registered, so that listener
    // sees the real id by the time a write calls it.
    Parameter::ListenerId second = 0;
    p.add_listener([&] {
        p.remove_listener(second);
        if (p.get_double() > 10.0) p.set(10.0);  // clamps by writing itself again
    });
    second = p.add_listener([&] { ++second_calls; });
    // The write of 30 calls the first listener, which removes the second and writes 10. That
    // nested write calls the first listener again, where 10 is not above the limit, so the
    // recursion ends.
    p.set(30.0);
    EXPECT_EQ(p.get_double(), 10.0);
    EXPECT_EQ(second_calls, 0);  // removed before its turn: never called
}

TEST(ParameterModel, OctaveDisplayFollowsOctave) {
    ParameterModel model;
    Parameter& octave = model.vars["octave"];
    // The shown text is the octave less 4: 5 shows 1 and 0 shows -4. The last value, 6.9, is cut
    // to 6 first and shows 2, which is the text the failed write below must leave standing.
    for (auto [value, shown] : std::vector<std::pair<ParamValue, std::string>>{
             {5LL, "1"}, {0LL, "-4"}, {8LL, "4"}, {4LL, "0"}, {6.9, "2"}}) {
        octave.set(value);
        EXPECT_EQ(model.vars["octave_disp"].get_string(), shown);
    }
    octave.set("not a number");
    EXPECT_EQ(model.vars["octave_disp"].get_string(), "2");  // left as it was
}

TEST(TargetCatalogue, MapsAndMenus) {
    ParameterModel model;
    EXPECT_EQ(model.lfo_targets.size(), 36u);
    EXPECT_EQ(model.target_to_var.size(), 34u);
    EXPECT_FALSE(model.target_to_var.contains("Feedback"));
    EXPECT_EQ(model.target_to_var.at("Amplitude"), "vol");
    EXPECT_EQ(model.target_number("Osc3 Freq"), 15);
    EXPECT_EQ(model.target_number("Filter Res"), 36);
    EXPECT_EQ(model.target_number("Cutoff"), 0);  // engine number 8 has no display name
    EXPECT_EQ(model.target_number("osc1 freq"), 0);

    // Every parameter that shows a modulation exists once the layout has run.
    model.add_layout_parameters();
    for (const auto& [name, param] : model.target_to_var)
        EXPECT_TRUE(model.vars.contains(param)) << name;

    ASSERT_EQ(model.lfo_cat_map.size(), 12u);
    EXPECT_EQ(model.lfo_cat_map.front().name, "None");
    EXPECT_EQ(model.lfo_cat_map.back().name, "Delay");
    EXPECT_EQ(model.lfo_cat_map[2].entries.size(), 5u);  // Shape: three oscillators, two LFOs

    // An LFO's own rate, depth and shape are left out of its list, so LFO1 has 33 of the 36
    // targets.
    EXPECT_EQ(model.lfo1_allowed_targets.size(), 33u);
    EXPECT_EQ(model.lfo2_allowed_targets.size(), 33u);
    EXPECT_EQ(model.lfo3_allowed_targets.size(), 34u);
    auto allows = [](const std::vector<std::string>& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const char* own : {"LFO1 Rate", "LFO1 Depth", "LFO1 Shape"}) {
        EXPECT_FALSE(allows(model.lfo1_allowed_targets, own));
        EXPECT_TRUE(allows(model.lfo2_allowed_targets, own));
        EXPECT_TRUE(allows(model.lfo3_allowed_targets, own));
    }
    EXPECT_FALSE(allows(model.lfo3_allowed_targets, "LFO3 Rate"));
    EXPECT_TRUE(allows(model.lfo1_allowed_targets, "None"));
}

}  // namespace
}  // namespace zarvo
