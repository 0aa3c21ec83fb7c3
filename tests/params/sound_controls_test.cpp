/*
 * Checks that the table of sound controls and the model's parameters fit together, and that
 * control numbers and parameter values convert into each other. The first test walks the controls
 * against a complete model and then walks the parameters back, so a gap on either side is found.
 * The other two work from the control table: one converts its entries both ways, the other
 * compares the target menus with the allowed lists and engine numbers built elsewhere.
 */
#include "params/sound_controls.h"

#include <gtest/gtest.h>

#include <set>

#include "params/parameter_model.h"

namespace zarvo {
namespace {

// The parameters that no sound control edits, each for a reason of its own.
const std::set<std::string> kWithoutSoundControl = {
    "recording",  // the recorder
    "key",
    "scale",
    "octave",
    "octave_disp",
    "hold",       // the computer keyboard
    "use_scale",  // likewise, set by presets only
    "preset_name",
    "preset_overwrite",  // the preset bar
    "osc1_wave",
    "osc2_wave",
    "osc3_wave",  // stored, no effect on the sound
    "osc1_fixed",
    "osc2_fixed",
    "osc3_fixed",  // no control; presets set them
    "lfo1_viz_offset",
    "lfo2_viz_offset",  // the previews only
    "lfo3_loop_steps",  // derived from loop length and rate
};

TEST(SoundControls, CoverEveryParameterOnceWithItsKind) {
    ParameterModel model;
    model.add_layout_parameters();
    std::set<std::string> seen;
    for (const SoundControl& c : sound_controls()) {
        SCOPED_TRACE(std::string(c.param));
        const Parameter* p = model.vars.find(c.param);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(seen.insert(std::string(c.param)).second) << "listed twice";
        // The kind is tested first so that front is not called for a control without entries. The
        // first entry speaks for the whole list: if it carries a text, the parameter has to be a
        // text parameter.
        const bool text_choice = c.kind == ControlKind::choice && !c.choices.front().text.empty();
        const ParamKind expected = c.kind == ControlKind::toggle ? ParamKind::boolean
                                   : text_choice                 ? ParamKind::text
                                   : c.integer                   ? ParamKind::integer
                                                                 : ParamKind::real;
        EXPECT_EQ(p->kind(), expected);
        EXPECT_LT(c.min, c.max);
        if (c.kind == ControlKind::choice) {
            // A choice's default must be one of its entries; lying between min and max would not
            // be enough, since the numbers in between may belong to no entry.
            EXPECT_NE(c.choice_by_number(c.default_number), nullptr);
        } else if (c.kind != ControlKind::toggle) {
            EXPECT_GE(c.default_number, c.min);
            EXPECT_LE(c.default_number, c.max);
        }
        // The default as the control's number writes the parameter's fresh value back.
        EXPECT_EQ(value_to_text(control_value(c, c.default_number)), p->get_string());
    }
    // A new parameter must either get a control or be named in kWithoutSoundControl. Being in both
    // fails as well, so the list of exceptions cannot go stale.
    for (const Parameter& p : model.vars) {
        if (kWithoutSoundControl.count(p.name())) {
            EXPECT_FALSE(seen.count(p.name())) << p.name();
        } else {
            EXPECT_TRUE(seen.count(p.name())) << p.name() << " has no sound control";
        }
    }
}

TEST(SoundControls, EntriesConvertBothWays) {
    for (const SoundControl& c : sound_controls()) {
        for (const ControlChoice& entry : c.choices) {
            SCOPED_TRACE(std::string(c.param) + " " + entry.label);
            EXPECT_EQ(control_number(c, control_value(c, entry.number)), entry.number);
            // Comparing addresses proves that the number finds this very entry, so two entries of
            // one control cannot share a number.
            EXPECT_EQ(c.choice_by_number(entry.number), &entry);
        }
    }
    const SoundControl& bank = *find_sound_control("osc2_wave_bank");
    EXPECT_EQ(control_number(bank, std::string("Rectify")), 2.0);
    // A text that no entry carries gives no number at all instead of falling back to a default, so
    // the caller can tell the difference.
    EXPECT_EQ(control_number(bank, std::string("Saw")), std::nullopt);
    const SoundControl& octaves = *find_sound_control("arp_oct");
    EXPECT_EQ(control_number(octaves, std::string("3")), 3.0);  // as the list writes it
    EXPECT_EQ(control_number(*find_sound_control("osc1_fine"), 12.7), 12.0);
    EXPECT_EQ(control_number(*find_sound_control("sync"), false), 0.0);
}

TEST(SoundControls, TargetMenusOfferTheAllowedTargetsUnderTheirMenuNames) {
    const struct {
        const char* param;
        std::vector<std::string> allowed;
    } menus[] = {{"lfo_target", make_lfo1_allowed_targets()},
                 {"lfo2_target", make_lfo2_allowed_targets()},
                 {"lfo3_target", make_lfo3_allowed_targets()}};
    const TargetNumberMap numbers = make_lfo_targets();
    for (const auto& menu : menus) {
        const SoundControl& c = *find_sound_control(menu.param);
        ASSERT_EQ(c.choices.size(), menu.allowed.size());
        for (std::size_t i = 0; i < c.choices.size(); ++i) {
            // The order counts too: entry i has to be allowed target i and carry that target's
            // engine number.
            EXPECT_EQ(c.choices[i].text, menu.allowed[i]);
            EXPECT_EQ(c.choices[i].number, numbers.at(menu.allowed[i]));
        }
        EXPECT_EQ(c.choices.front().label, "None");
        // The menu label and the stored text are separate: the parameter holds "Main Filter" while
        // the menu shows "Filter > Cutoff".
        EXPECT_EQ(c.choice_by_text("Main Filter")->label, "Filter > Cutoff");
    }
}

}  // namespace
}  // namespace zarvo
