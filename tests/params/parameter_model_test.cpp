#include "params/parameter_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace zarvo {
namespace {

struct Expected {
    const char* name;
    ParamKind kind;
    ParamValue value;
};

using K = ParamKind;
using S = std::string;

// A fresh start, in creation order: the order of a saved preset's keys.
const std::vector<Expected> kFreshStart = {
    {"vol", K::real, 1.0},
    {"recording", K::boolean, false},
    {"mix", K::real, 0.5},
    {"fm", K::real, 5.0},
    {"feedback", K::real, 0.5},
    {"algorithm", K::integer, 0LL},
    {"sync", K::boolean, true},
    {"ratio", K::real, 2.0},
    {"main_filter", K::real, 0.0},
    {"filter_order", K::integer, 1LL},
    {"osc1_wave", K::text, S("SINE")},
    {"osc1_wave_bank", K::text, S("Classic")},
    {"osc1_wave_morph", K::real, 0.0},
    {"osc1_amp", K::real, 0.5},
    {"osc1_pan", K::real, 0.5},
    {"osc1_fixed", K::boolean, true},
    {"osc1_freq_hz", K::real, 440.0},
    {"osc1_fold", K::real, 0.0},
    {"osc1_fine", K::integer, 0LL},
    {"osc1_atk", K::real, 0.05},
    {"osc1_dec", K::real, 0.2},
    {"osc1_sus", K::real, 0.7},
    {"osc1_rel", K::real, 0.5},
    {"osc2_wave", K::text, S("SINE")},
    {"osc2_wave_bank", K::text, S("Classic")},
    {"osc2_wave_morph", K::real, 0.0},
    {"osc2_amp", K::real, 0.5},
    {"osc2_pan", K::real, 0.5},
    {"osc2_fixed", K::boolean, true},
    {"osc2_freq_hz", K::real, 220.0},
    {"osc2_fold", K::real, 0.0},
    {"osc2_fine", K::integer, 0LL},
    {"osc2_atk", K::real, 0.05},
    {"osc2_dec", K::real, 0.2},
    {"osc2_sus", K::real, 0.7},
    {"osc2_rel", K::real, 0.5},
    {"osc3_wave", K::text, S("SINE")},
    {"osc3_wave_bank", K::text, S("Classic")},
    {"osc3_wave_morph", K::real, 0.0},
    {"osc3_amp", K::real, 0.5},
    {"osc3_pan", K::real, 0.5},
    {"osc3_fixed", K::boolean, true},
    {"osc3_freq_hz", K::real, 110.0},
    {"osc3_fold", K::real, 0.0},
    {"osc3_fine", K::integer, 0LL},
    {"osc3_atk", K::real, 0.05},
    {"osc3_dec", K::real, 0.2},
    {"osc3_sus", K::real, 0.7},
    {"osc3_rel", K::real, 0.5},
    {"mst_atk", K::real, 0.05},
    {"mst_dec", K::real, 0.2},
    {"mst_sus", K::real, 0.7},
    {"mst_rel", K::real, 0.5},
    {"lfo_freq", K::real, 1.0},
    {"lfo_depth", K::real, 0.0},
    {"lfo_shape", K::real, 0.0},
    {"lfo_target", K::text, S("None")},
    {"lfo1_ultra_low", K::boolean, false},
    {"lfo_retrig", K::boolean, false},
    {"lfo_start_phase", K::real, 0.0},
    {"lfo1_viz_offset", K::real, 0.0},
    {"lfo_quantize", K::real, 0.0},
    {"lfo2_freq", K::real, 5.0},
    {"lfo2_depth", K::real, 0.0},
    {"lfo2_shape", K::real, 0.0},
    {"lfo2_target", K::text, S("None")},
    {"lfo2_low_mode", K::boolean, false},
    {"lfo2_retrig", K::boolean, false},
    {"lfo2_start_phase", K::real, 0.0},
    {"lfo2_viz_offset", K::real, 0.0},
    {"lfo2_quantize", K::real, 0.0},
    {"lfo3_freq", K::real, 5.0},
    {"lfo3_depth", K::real, 0.0},
    {"lfo3_tension", K::real, 0.0},
    {"lfo3_target", K::text, S("None")},
    {"lfo3_loop", K::boolean, false},
    {"lfo3_loop_steps", K::integer, 16LL},
    {"lfo3_loop_len", K::real, 1.0},
    {"lfo3_unipolar", K::boolean, false},
    {"legato_glide", K::real, 0.0},
    {"key", K::text, S("C")},
    {"scale", K::text, S("minor")},
    {"octave", K::integer, 4LL},
    {"octave_disp", K::text, S("0")},
    {"use_scale", K::boolean, true},
    {"hold", K::boolean, false},
    {"delay_time1", K::real, 400.0},
    {"delay_time2", K::real, 500.0},
    {"delay_feedback", K::real, 0.3},
    {"delay_mix", K::real, 0.0},
    {"delay_link", K::boolean, false},
    {"delay_pingpong", K::boolean, false},
    {"arp_on", K::boolean, false},
    {"arp_rate", K::real, 5.0},
    {"arp_mode", K::text, S("Up")},
    {"arp_oct", K::integer, 1LL},
    {"comp_thresh", K::real, -20.0},
    {"comp_ratio", K::real, 4.0},
    {"comp_attack", K::real, 0.01},
    {"comp_release", K::real, 0.2},
    {"comp_makeup", K::real, 0.0},
    {"comp_auto", K::boolean, false},
    {"preset_name", K::text, S("")},
    {"preset_overwrite", K::boolean, false},
    {"filter_res", K::real, 0.707},
    {"lfo1_shape_bank", K::text, S("Classic")},
    {"lfo2_shape_bank", K::text, S("Classic")},
};

TEST(ParameterModel, FreshStartHoldsEveryDefaultInCreationOrder) {
    ParameterModel model;
    EXPECT_EQ(model.vars.size(), INIT_PARAMETER_COUNT);
    model.add_layout_parameters();
    model.add_layout_parameters();  // a second call creates nothing
    ASSERT_EQ(kFreshStart.size(), PARAMETER_COUNT);
    ASSERT_EQ(model.vars.size(), PARAMETER_COUNT);

    std::size_t i = 0;
    for (const Parameter& p : model.vars) {
        const Expected& e = kFreshStart[i++];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.name(), e.name);
        EXPECT_EQ(p.kind(), e.kind);
        EXPECT_EQ(p.value(), e.value);
    }
}

TEST(ParameterModel, LayoutParametersCanBeCreatedOneByOneAndOnlyThoseThree) {
    ParameterModel model;
    Parameter& res = model.add_layout_parameter("filter_res");
    EXPECT_EQ(&res, &model.add_layout_parameter("filter_res"));
    EXPECT_EQ(model.vars.names().back(), "filter_res");
    EXPECT_THROW(model.add_layout_parameter("vol_extra"), std::invalid_argument);
    EXPECT_THROW(model.vars.add("vol", ParamKind::real, 0.0), std::invalid_argument);
}

TEST(Parameter, IntegerReadsTruncateTowardZeroWhateverWasWritten) {
    struct Case {
        ParamValue written;
        long long reads;
    };
    const Case cases[] = {
        {12.7, 12},      {-12.7, -12},  {0.999, 0},   {-0.5, 0}, {S("3"), 3},
        {S(" -2 "), -2}, {S("3.9"), 3}, {S("+5"), 5}, {true, 1}, {7LL, 7},
    };
    ParameterModel model;
    Parameter& fine = model.vars["osc1_fine"];
    for (const Case& c : cases) {
        SCOPED_TRACE(value_to_text(c.written));
        fine.set(c.written);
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
    target.set(1.0);
    EXPECT_EQ(target.get_string(), "1.0");
    target.set(3);
    EXPECT_EQ(target.get_string(), "3");
}

TEST(Parameter, EveryWriteNotifiesEvenWhenUnchanged) {
    ParameterModel model;
    Parameter& vol = model.vars["vol"];
    std::vector<double> seen;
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
    Parameter::ListenerId second = 0;
    p.add_listener([&] {
        p.remove_listener(second);
        if (p.get_double() > 10.0) p.set(10.0);  // clamps by writing itself again
    });
    second = p.add_listener([&] { ++second_calls; });
    p.set(30.0);
    EXPECT_EQ(p.get_double(), 10.0);
    EXPECT_EQ(second_calls, 0);  // removed before its turn: never called
}

TEST(ParameterModel, OctaveDisplayFollowsOctave) {
    ParameterModel model;
    Parameter& octave = model.vars["octave"];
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
