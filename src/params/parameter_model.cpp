/*
 * Holds the parameters' default values in two static lists and builds a ParameterModel from them.
 * The constructor derives the target maps from the catalogue, adds the main list to vars in order
 * and then hooks a listener to octave that keeps octave_disp in step. The short layout list is
 * added later, by name or all at once, so its parameters come after the main ones in creation
 * order. Both lists can also be read without a model, through functions that return shared
 * constants.
 */
#include "params/parameter_model.h"

#include <chrono>
#include <stdexcept>

namespace zarvo {

namespace {

// Each of these four helpers ties a kind to the C++ type of its default, so an entry cannot pair,
// say, ParamKind::integer with a double.
ParamDefinition real(std::string name, double v) {
    return {std::move(name), ParamKind::real, v};
}
ParamDefinition integer(std::string name, long long v) {
    return {std::move(name), ParamKind::integer, v};
}
ParamDefinition boolean(std::string name, bool v) {
    return {std::move(name), ParamKind::boolean, v};
}
ParamDefinition text(std::string name, std::string v) {
    return {std::move(name), ParamKind::text, std::move(v)};
}

// The order of the calls becomes the order in vars and so of a preset's keys; an entry inserted in
// the middle moves all later ones. INIT_PARAMETER_COUNT is a separate constant and has to change
// with the number of entries: 10 + 3 × 13 + 55 = 104.
std::vector<ParamDefinition> build_init_definitions() {
    std::vector<ParamDefinition> s;
    // Global and FM
    s.push_back(real("vol", 1.0));
    s.push_back(boolean("recording", false));
    s.push_back(real("mix", 0.5));
    s.push_back(real("fm", 5.0));
    s.push_back(real("feedback", 0.5));
    s.push_back(integer("algorithm", 0));
    s.push_back(boolean("sync", true));
    s.push_back(real("ratio", 2.0));
    s.push_back(real("main_filter", 0.0));
    s.push_back(integer("filter_order", 1));

    // Oscillators, all thirteen of each in turn; only the frequency default differs.
    constexpr double osc_freq_hz[] = {440.0, 220.0, 110.0};
    for (int i = 0; i < 3; ++i) {
        // i = 2 gives "osc3_" and, below, 110 Hz.
        const std::string p = "osc" + std::to_string(i + 1) + "_";
        s.push_back(text(p + "wave", "SINE"));
        s.push_back(text(p + "wave_bank", "Classic"));
        s.push_back(real(p + "wave_morph", 0.0));
        s.push_back(real(p + "amp", 0.5));
        s.push_back(real(p + "pan", 0.5));
        s.push_back(boolean(p + "fixed", true));
        s.push_back(real(p + "freq_hz", osc_freq_hz[i]));
        s.push_back(real(p + "fold", 0.0));
        s.push_back(integer(p + "fine", 0));
        s.push_back(real(p + "atk", 0.05));
        s.push_back(real(p + "dec", 0.2));
        s.push_back(real(p + "sus", 0.7));
        s.push_back(real(p + "rel", 0.5));
    }

    // Master envelope
    s.push_back(real("mst_atk", 0.05));
    s.push_back(real("mst_dec", 0.2));
    s.push_back(real("mst_sus", 0.7));
    s.push_back(real("mst_rel", 0.5));

    // LFO 1 and LFO 2: same parameters, historically different names.
    s.push_back(real("lfo_freq", 1.0));
    s.push_back(real("lfo_depth", 0.0));
    s.push_back(real("lfo_shape", 0.0));
    s.push_back(text("lfo_target", "None"));
    s.push_back(boolean("lfo1_ultra_low", false));
    s.push_back(boolean("lfo_retrig", false));
    s.push_back(real("lfo_start_phase", 0.0));
    s.push_back(real("lfo1_viz_offset", 0.0));
    s.push_back(real("lfo_quantize", 0.0));

    s.push_back(real("lfo2_freq", 5.0));
    s.push_back(real("lfo2_depth", 0.0));
    s.push_back(real("lfo2_shape", 0.0));
    s.push_back(text("lfo2_target", "None"));
    s.push_back(boolean("lfo2_low_mode", false));
    s.push_back(boolean("lfo2_retrig", false));
    s.push_back(real("lfo2_start_phase", 0.0));
    s.push_back(real("lfo2_viz_offset", 0.0));
    s.push_back(real("lfo2_quantize", 0.0));

    // LFO 3 (sample and hold)
    s.push_back(real("lfo3_freq", 5.0));
    s.push_back(real("lfo3_depth", 0.0));
    s.push_back(real("lfo3_tension", 0.0));
    s.push_back(text("lfo3_target", "None"));
    s.push_back(boolean("lfo3_loop", false));
    s.push_back(integer("lfo3_loop_steps", 16));
    s.push_back(real("lfo3_loop_len", 1.0));
    s.push_back(boolean("lfo3_unipolar", false));

    // Performance
    s.push_back(real("legato_glide", 0.0));
    s.push_back(text("key", "C"));
    s.push_back(text("scale", "minor"));
    s.push_back(integer("octave", 4));
    // Has to agree with octave's default by hand, as the listener is attached only after both
    // exist: 4 − 4 = 0.
    s.push_back(text("octave_disp", "0"));
    s.push_back(boolean("use_scale", true));
    s.push_back(boolean("hold", false));

    // Delay, arpeggiator, compressor, presets
    s.push_back(real("delay_time1", 400.0));
    s.push_back(real("delay_time2", 500.0));
    s.push_back(real("delay_feedback", 0.3));
    s.push_back(real("delay_mix", 0.0));
    s.push_back(boolean("delay_link", false));
    s.push_back(boolean("delay_pingpong", false));
    s.push_back(boolean("arp_on", false));
    s.push_back(real("arp_rate", 5.0));
    s.push_back(text("arp_mode", "Up"));
    s.push_back(integer("arp_oct", 1));
    s.push_back(real("comp_thresh", -20.0));
    s.push_back(real("comp_ratio", 4.0));
    s.push_back(real("comp_attack", 0.01));
    s.push_back(real("comp_release", 0.2));
    s.push_back(real("comp_makeup", 0.0));
    s.push_back(boolean("comp_auto", false));
    s.push_back(text("preset_name", ""));
    s.push_back(boolean("preset_overwrite", false));
    return s;
}

}  // namespace

// Built on the first call and kept until the program ends, so references into it stay valid.
const std::vector<ParamDefinition>& init_parameter_definitions() {
    static const std::vector<ParamDefinition> definitions = build_init_definitions();
    return definitions;
}

const std::vector<ParamDefinition>& layout_parameter_definitions() {
    static const std::vector<ParamDefinition> definitions = {
        real("filter_res", 0.707),
        text("lfo1_shape_bank", "Classic"),
        text("lfo2_shape_bank", "Classic"),
    };
    return definitions;
}

ParameterModel::ParameterModel() : target_to_var(make_target_to_var()) {
    init_variables();
}

void ParameterModel::init_variables() {
    for (const char* name : {"osc1", "osc2", "osc3", "lfo1", "lfo2", "lfo3"}) {
        display.phases[name] = 0.0;
    }
    lfo_cat_map = make_lfo_cat_map();
    display.lfo3_history.assign(LFO3_HISTORY_LENGTH, 0.0);
    // Seconds on a clock that never steps back; only the difference between two readings means
    // anything.
    display.last_viz_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();

    // add throws on a name already present, so this loop can run only once per model; the
    // constructor is its one caller.
    for (const ParamDefinition& def : init_parameter_definitions())
        vars.add(def.name, def.kind, def.initial);
    // Comes after the loop, since at throws until octave exists. The lambda keeps a bare this,
    // which holds because the model can be neither copied nor moved.
    vars.at("octave").add_listener([this] { update_octave_disp(); });

    lfo_targets = make_lfo_targets();
    lfo1_allowed_targets = make_lfo1_allowed_targets();
    lfo2_allowed_targets = make_lfo2_allowed_targets();
    lfo3_allowed_targets = make_lfo3_allowed_targets();
}

Parameter& ParameterModel::add_layout_parameter(std::string_view name) {
    // An existing parameter comes back with its present value, not reset to the default. This goes
    // for any name in vars, so "vol" is returned too, and the exception below is left for names
    // found in neither place.
    if (Parameter* existing = vars.find(name)) return *existing;
    for (const ParamDefinition& def : layout_parameter_definitions()) {
        if (def.name == name) return vars.add(def.name, def.kind, def.initial);
    }
    throw std::invalid_argument("not a layout parameter: " + std::string(name));
}

// Can be called repeatedly, or after some were added singly, because existing ones are left as
// they are.
void ParameterModel::add_layout_parameters() {
    for (const ParamDefinition& def : layout_parameter_definitions())
        add_layout_parameter(def.name);
}

void ParameterModel::update_octave_disp() {
    // Only the read is guarded: when it fails nothing is written, while an exception from the
    // write below reaches the caller.
    long long octave = 0;
    try {
        octave = vars.at("octave").get_int();
    } catch (const ParamReadError&) {
        return;
    }
    vars.at("octave_disp").set(std::to_string(octave - 4));
}

}  // namespace zarvo
