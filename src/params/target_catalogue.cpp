/*
 * Derives the menus, look-up maps and allowed-target lists from TARGET_CATALOGUE, each in one pass
 * over the rows. The results are independent copies, so a new row reaches all of them without
 * changes here.
 */
#include "params/target_catalogue.h"

#include <algorithm>
#include <initializer_list>

namespace zarvo {

namespace {

// Compares display names exactly, so a renamed row has to be renamed in the callers' lists too.
std::vector<std::string> all_names_except(std::initializer_list<std::string_view> own) {
    std::vector<std::string> out;
    for (const auto& e : TARGET_CATALOGUE) {
        if (std::find(own.begin(), own.end(), e.display_name) == own.end()) {
            out.emplace_back(e.display_name);
        }
    }
    return out;
}

}  // namespace

TargetCategoryMap make_lfo_cat_map() {
    TargetCategoryMap out;
    for (const auto& e : TARGET_CATALOGUE) {
        // Only the last category is compared, so rows of one category must stand together; a
        // separated row would open a second submenu of the same name.
        if (out.empty() || out.back().name != e.category)
            out.push_back({std::string(e.category), {}});
        out.back().entries.push_back({std::string(e.label), std::string(e.display_name)});
    }
    return out;
}

TargetNumberMap make_lfo_targets() {
    TargetNumberMap out;
    for (const auto& e : TARGET_CATALOGUE) out.emplace(e.display_name, e.target);
    return out;
}

TargetParamMap make_target_to_var() {
    TargetParamMap out;
    for (const auto& e : TARGET_CATALOGUE) {
        // Leaves out "None" and "Feedback", hence 34 of 36.
        if (!e.param.empty()) out.emplace(e.display_name, e.param);
    }
    return out;
}

std::vector<std::string> make_lfo1_allowed_targets() {
    return all_names_except({"LFO1 Rate", "LFO1 Depth", "LFO1 Shape"});
}

std::vector<std::string> make_lfo2_allowed_targets() {
    return all_names_except({"LFO2 Rate", "LFO2 Depth", "LFO2 Shape"});
}

// Two names suffice, as the catalogue has no LFO3 shape.
std::vector<std::string> make_lfo3_allowed_targets() {
    return all_names_except({"LFO3 Rate", "LFO3 Depth"});
}

int lfo_target_number(const TargetNumberMap& targets, std::string_view display_name) {
    auto it = targets.find(display_name);
    return it == targets.end() ? 0 : it->second;
}

}  // namespace zarvo
