// The modulation targets an LFO can choose: display name, the menu category and label it is
// offered under, the engine's target number and the parameter whose control shows the
// modulation. One table; the maps and menus below are all derived from it.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tuning.h"

namespace zarvo {

struct TargetEntry {
    std::string_view category;      // menu category ("None" stands alone)
    std::string_view label;         // short name inside the category's submenu
    std::string_view display_name;  // what the target parameters store
    int target;                     // LFOTarget number
    std::string_view param;         // parameter showing the modulation; empty: none
};

// In menu order. CUTOFF (8) has no display name: the dashboard never chooses it.
inline constexpr std::array<TargetEntry, 36> TARGET_CATALOGUE = {{
    {"None", "None", "None", NONE, ""},
    {"Freq", "Osc1", "Osc1 Freq", OSC1_FREQ, "osc1_freq_hz"},
    {"Freq", "Osc2", "Osc2 Freq", OSC2_FREQ, "osc2_freq_hz"},
    {"Freq", "Osc3", "Osc3 Freq", OSC3_FREQ, "osc3_freq_hz"},
    {"Shape", "Osc1", "Osc1 Shape", OSC1_SHAPE, "osc1_wave_morph"},
    {"Shape", "Osc2", "Osc2 Shape", OSC2_SHAPE, "osc2_wave_morph"},
    {"Shape", "Osc3", "Osc3 Shape", OSC3_SHAPE, "osc3_wave_morph"},
    {"Shape", "LFO1", "LFO1 Shape", LFO1_SHAPE, "lfo_shape"},
    {"Shape", "LFO2", "LFO2 Shape", LFO2_SHAPE, "lfo2_shape"},
    {"Fold", "Osc1", "Osc1 Fold", OSC1_FOLD, "osc1_fold"},
    {"Fold", "Osc2", "Osc2 Fold", OSC2_FOLD, "osc2_fold"},
    {"Fold", "Osc3", "Osc3 Fold", OSC3_FOLD, "osc3_fold"},
    {"Filter", "Cutoff", "Main Filter", MAIN_FILTER, "main_filter"},
    {"Filter", "Res", "Filter Res", MAIN_FILTER_RES, "filter_res"},
    {"FM", "Amount", "FM Amount", FM_AMOUNT, "fm"},
    {"FM", "Feedback", "Feedback", FEEDBACK, ""},
    {"FM", "Mix", "Mix Level", MIX_LEVEL, "mix"},
    {"Level", "Osc1", "Osc1 Amp", OSC1_AMP, "osc1_amp"},
    {"Level", "Osc2", "Osc2 Amp", OSC2_AMP, "osc2_amp"},
    {"Level", "Osc3", "Osc3 Amp", OSC3_AMP, "osc3_amp"},
    {"Level", "Master", "Amplitude", AMPLITUDE, "vol"},
    {"Pan", "Osc1", "Osc1 Pan", OSC1_PAN, "osc1_pan"},
    {"Pan", "Osc2", "Osc2 Pan", OSC2_PAN, "osc2_pan"},
    {"Pan", "Osc3", "Osc3 Pan", OSC3_PAN, "osc3_pan"},
    {"Env", "Atk", "Master Attack", MST_ATK, "mst_atk"},
    {"Env", "Dec", "Master Decay", MST_DEC, "mst_dec"},
    {"Env", "Sus", "Master Sustain", MST_SUS, "mst_sus"},
    {"Env", "Rel", "Master Release", MST_REL, "mst_rel"},
    {"LFO Rate", "LFO1", "LFO1 Rate", LFO1_FREQ, "lfo_freq"},
    {"LFO Rate", "LFO2", "LFO2 Rate", LFO2_FREQ, "lfo2_freq"},
    {"LFO Rate", "LFO3", "LFO3 Rate", LFO3_FREQ, "lfo3_freq"},
    {"LFO Depth", "LFO1", "LFO1 Depth", LFO1_DEPTH, "lfo_depth"},
    {"LFO Depth", "LFO2", "LFO2 Depth", LFO2_DEPTH, "lfo2_depth"},
    {"LFO Depth", "LFO3", "LFO3 Depth", LFO3_DEPTH, "lfo3_depth"},
    {"Delay", "Time 1", "Delay Time 1", DELAY_TIME1, "delay_time1"},
    {"Delay", "Time 2", "Delay Time 2", DELAY_TIME2, "delay_time2"},
}};

// One submenu of the target selector.
struct TargetChoice {
    std::string label;         // shown in the submenu
    std::string display_name;  // written to the target parameter
};
struct TargetCategory {
    std::string name;
    std::vector<TargetChoice> entries;
};
using TargetCategoryMap = std::vector<TargetCategory>;  // categories in menu order
using TargetNumberMap = std::map<std::string, int, std::less<>>;
using TargetParamMap = std::map<std::string, std::string, std::less<>>;

TargetCategoryMap make_lfo_cat_map();
TargetNumberMap make_lfo_targets();   // display name → LFOTarget number, 36 entries
TargetParamMap make_target_to_var();  // display name → parameter, 34 entries
// Every display name except those that would let an LFO modulate itself, in menu order.
std::vector<std::string> make_lfo1_allowed_targets();  // 33 names
std::vector<std::string> make_lfo2_allowed_targets();  // 33 names
std::vector<std::string> make_lfo3_allowed_targets();  // 34 names

// The engine number for a display name; a name the catalogue does not know drives nothing (0).
int lfo_target_number(const TargetNumberMap& targets, std::string_view display_name);

}  // namespace zarvo
