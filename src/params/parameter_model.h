// The dashboard's parameter set with its defaults, the modulation-target catalogue and the
// display state: everything the dashboard keeps besides its widgets. Free of any GUI toolkit so
// presets, the offline renderer and tests use the very same set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "params/display_state.h"
#include "params/parameter_set.h"
#include "params/target_catalogue.h"

namespace zarvo {

// A parameter's name, kind and default as a fresh start has it.
struct ParamDefinition {
    std::string name;
    ParamKind kind;
    ParamValue initial;
};

inline constexpr std::size_t INIT_PARAMETER_COUNT = 104;  // created by init_variables
inline constexpr std::size_t PARAMETER_COUNT = 107;       // with the three the layout creates

// The 104 parameters of init_variables, in creation order.
const std::vector<ParamDefinition>& init_parameter_definitions();
// The three the layout creates with its controls, in creation order: filter_res,
// lfo1_shape_bank, lfo2_shape_bank.
const std::vector<ParamDefinition>& layout_parameter_definitions();

class ParameterModel {
  public:
    // Creates target_to_var, then runs init_variables.
    ParameterModel();
    ParameterModel(const ParameterModel&) = delete;
    ParameterModel& operator=(const ParameterModel&) = delete;

    ParameterSet vars;

    TargetParamMap target_to_var;   // display name → parameter showing its modulation
    TargetCategoryMap lfo_cat_map;  // target menu: categories, labels, display names
    TargetNumberMap lfo_targets;    // display name → LFOTarget number
    std::vector<std::string> lfo1_allowed_targets;
    std::vector<std::string> lfo2_allowed_targets;
    std::vector<std::string> lfo3_allowed_targets;

    DisplayState display;

    // Creates one of the three layout parameters (name from layout_parameter_definitions) with its
    // default, or returns it when it already exists. The layout calls this as it builds the
    // controls; code without a layout (offline renderer, tests) calls add_layout_parameters.
    Parameter& add_layout_parameter(std::string_view name);
    void add_layout_parameters();

    // Write listener on `octave`: `octave_disp` = octave − 4 as text ("-4" … "4"); left as it
    // was when `octave` cannot be read.
    void update_octave_disp();

    // The engine number of an LFO target display name; 0 for a name the catalogue lacks.
    int target_number(std::string_view display_name) const {
        return lfo_target_number(lfo_targets, display_name);
    }

  private:
    void init_variables();
};

}  // namespace zarvo
