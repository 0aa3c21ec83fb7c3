/*
 * Holds the built-in presets as sparse lists of named settings and turns them into saved preset
 * files. Each preset is laid over a fresh set of layout parameters, its operator frequencies are
 * derived from the result, and the whole set is collected as JSON. The bank writer runs every
 * entry through that path and hands the data to a preset store for the target folder. The order
 * matters: parameters must exist before settings are applied, and the tuning reads values that the
 * settings may have changed.
 */
#include "factory_bank.h"

#include <ostream>

#include "params/parameter_model.h"
#include "preset_store/preset_manager.h"
#include "preset_store/preset_settings.h"

namespace zarvo {

namespace {

// Fixed-frequency operators track the keyboard from the C4 reference, so frequencies set to the
// reference (times the sync ratio for operator 2) sound exactly like the played note does before
// any tuning control is touched: a later turn of "Fine" starts from what the preset plays.
constexpr double REFERENCE_C4_HZ = 261.63;

// Overwrites the three operator frequencies in place, using the sync and ratio values currently in
// vars. It therefore has to run after a preset's own settings are applied; run earlier, it would
// work from the layout's starting values and operator 2 would miss the preset's ratio.
void settle_tuning(ParameterSet& vars) {
    // The ratio counts only while sync is on; otherwise operator 2 gets the plain reference like
    // the other two. "Velvet String Pad" turns sync off, so all three of its operators end up at
    // 261.63 Hz.
    const double ratio = vars.at("sync").get_bool() ? vars.at("ratio").get_double() : 1.0;
    // A frequency given in a preset's settings list would be lost here, because these three writes
    // are unconditional. The bank lists none, and pitch differences between presets come from
    // settings such as ratio and octave.
    vars.at("osc1_freq_hz").set(REFERENCE_C4_HZ);
    // With sync on, a ratio of 3.5 as in "Crystal Bell" gives 261.63 * 3.5 = 915.705 Hz, and a
    // ratio of 0.5 as in "Laser Sweep FX" gives 130.815 Hz.
    vars.at("osc2_freq_hz").set(REFERENCE_C4_HZ * ratio);
    vars.at("osc3_freq_hz").set(REFERENCE_C4_HZ);
}

// Builds the bank from one braced list; each entry is a preset name, a group label and the
// settings that preset changes. A parameter left out keeps the value the layout gave it, so
// changing a layout default also changes the sound of every preset that doesn't mention that
// parameter. Setting names are looked up as parameter names later, so they must match the layout's
// spelling exactly.
std::vector<FactoryPreset> build_bank() {
    // Values are numbers, booleans or text, and must suit the parameter they are set on;
    // whole-number settings such as algorithm and octave are written as doubles too. The entries
    // together use every algorithm value from 0 to 15, with 0 and 13 appearing twice, so replacing
    // an entry can leave an algorithm without a preset. Names are distinct and should stay so,
    // since each preset is saved under its name.
    return {
        {"Deep Sub Bass",
         "Bass",
         {{"vol", 0.8},         {"algorithm", 0.0},     {"fm", 0.6},          {"ratio", 1.0},
          {"osc1_amp", 0.9},    {"osc2_amp", 0.35},     {"osc3_amp", 0.2},    {"osc1_atk", 0.01},
          {"osc1_dec", 0.3},    {"osc1_sus", 0.9},      {"osc1_rel", 0.2},    {"osc2_atk", 0.01},
          {"osc2_dec", 0.15},   {"osc2_sus", 0.3},      {"osc2_rel", 0.2},    {"mst_atk", 0.01},
          {"mst_dec", 0.3},     {"mst_sus", 0.9},       {"mst_rel", 0.15},    {"main_filter", -0.45},
          {"octave", 2.0},      {"legato_glide", 0.04}}},
        {"Acid Wobble Bass",
         "Bass",
         {{"vol", 0.7},           {"algorithm", 4.0},        {"fm", 2.0},           {"feedback", 0.45},
          {"ratio", 1.0},         {"osc1_wave_morph", 2.0},  {"osc1_amp", 0.8},     {"osc2_amp", 0.5},
          {"osc1_atk", 0.01},     {"osc1_dec", 0.4},         {"osc1_sus", 0.8},     {"osc1_rel", 0.15},
          {"mst_atk", 0.01},      {"mst_dec", 0.3},          {"mst_sus", 0.85},     {"mst_rel", 0.12},
          {"main_filter", -0.6},  {"filter_res", 6.0},       {"filter_order", 2.0}, {"lfo_target", "Main Filter"},
          {"lfo_freq", 3.0},      {"lfo_depth", 0.35},       {"lfo_retrig", true},  {"octave", 2.0},
          {"comp_thresh", -24.0}, {"comp_ratio", 6.0}}},
        {"Bright Saw Lead",
         "Lead",
         {{"vol", 0.55},          {"algorithm", 9.0},       {"fm", 1.2},         {"ratio", 2.0},
          {"osc1_wave_morph", 2.0}, {"osc3_wave_morph", 1.0}, {"osc1_amp", 0.8}, {"osc2_amp", 0.4},
          {"osc3_amp", 0.5},       {"osc1_atk", 0.01},      {"osc1_sus", 0.85},  {"osc1_rel", 0.25},
          {"mst_atk", 0.01},       {"mst_sus", 0.9},        {"mst_rel", 0.25},   {"legato_glide", 0.08},
          {"delay_mix", 0.18},     {"delay_time1", 330.0},  {"delay_time2", 495.0}, {"delay_feedback", 0.35},
          {"lfo2_target", "Osc1 Freq"}, {"lfo2_freq", 5.5}, {"lfo2_depth", 0.006}, {"octave", 5.0}}},
        {"Feedback Sync Lead",
         "Lead",
         {{"vol", 0.5},          {"algorithm", 15.0},     {"fm", 1.6},        {"feedback", 0.6},
          {"ratio", 2.0},        {"osc1_amp", 0.8},       {"osc2_amp", 0.55}, {"osc3_amp", 0.25},
          {"osc1_fold", 0.2},    {"osc2_atk", 0.02},      {"osc2_dec", 0.6},  {"osc2_sus", 0.5},
          {"mst_atk", 0.02},     {"mst_sus", 0.85},       {"mst_rel", 0.3},   {"delay_mix", 0.15},
          {"delay_pingpong", true}, {"delay_time1", 250.0}, {"delay_time2", 375.0},
          {"main_filter", -0.2}, {"octave", 5.0}}},
        {"Velvet String Pad",
         "Pad",
         {{"vol", 0.6},            {"algorithm", 13.0},     {"fm", 0.7},             {"ratio", 1.0},
          {"sync", false},         {"osc1_wave_morph", 1.6}, {"osc2_wave_morph", 2.2}, {"osc1_amp", 0.6},
          {"osc2_amp", 0.6},       {"osc3_amp", 0.3},       {"osc1_pan", 0.3},       {"osc2_pan", 0.7},
          {"osc1_atk", 0.9},       {"osc1_dec", 1.0},       {"osc1_sus", 0.85},      {"osc1_rel", 1.6},
          {"osc2_atk", 1.1},       {"osc2_dec", 1.0},       {"osc2_sus", 0.85},      {"osc2_rel", 1.8},
          {"mst_atk", 0.8},        {"mst_dec", 1.0},        {"mst_sus", 0.9},        {"mst_rel", 1.8},
          {"main_filter", -0.35},  {"lfo_target", "Osc2 Freq"}, {"lfo_freq", 0.35}, {"lfo_depth", 0.004},
          {"lfo2_target", "Osc1 Pan"}, {"lfo2_freq", 0.2},  {"lfo2_depth", 0.3},    {"lfo2_low_mode", true},
          {"delay_mix", 0.25},     {"delay_pingpong", true}, {"delay_feedback", 0.45}}},
        {"Frozen Glass Pad",
         "Pad",
         {{"vol", 0.55},          {"algorithm", 2.0},         {"fm", 1.4},          {"ratio", 3.0},
          {"osc1_wave_bank", "Pulse"}, {"osc1_wave_morph", 0.6}, {"osc1_amp", 0.55}, {"osc2_amp", 0.45},
          {"osc3_amp", 0.3},      {"osc1_atk", 1.4},          {"osc1_sus", 0.9},    {"osc1_rel", 2.5},
          {"osc2_atk", 1.6},      {"osc2_sus", 0.8},          {"osc2_rel", 2.5},    {"osc3_atk", 2.0},
          {"osc3_sus", 0.6},      {"osc3_rel", 2.5},          {"mst_atk", 1.2},     {"mst_sus", 0.9},
          {"mst_rel", 2.5},       {"lfo_target", "Osc1 Shape"}, {"lfo_freq", 0.25}, {"lfo_depth", 0.5},
          {"lfo_shape", 1.0},     {"main_filter", 0.15},      {"delay_mix", 0.3},   {"delay_time1", 600.0},
          {"delay_time2", 900.0}, {"delay_feedback", 0.55},   {"delay_pingpong", true}}},
        {"Crystal Bell",
         "Bell",
         {{"vol", 0.6},        {"algorithm", 1.0},   {"fm", 2.2},        {"ratio", 3.5},
          {"osc1_amp", 0.8},   {"osc2_amp", 0.5},    {"osc3_amp", 0.15}, {"osc1_atk", 0.01},
          {"osc1_dec", 2.0},   {"osc1_sus", 0.0},    {"osc1_rel", 2.0},  {"osc2_atk", 0.01},
          {"osc2_dec", 1.2},   {"osc2_sus", 0.0},    {"osc2_rel", 1.2},  {"osc3_atk", 0.01},
          {"osc3_dec", 0.4},   {"osc3_sus", 0.0},    {"mst_atk", 0.01},  {"mst_dec", 2.0},
          {"mst_sus", 0.3},    {"mst_rel", 2.5},     {"delay_mix", 0.2}, {"delay_feedback", 0.4},
          {"octave", 5.0}}},
        {"Temple Gong",
         "Bell",
         {{"vol", 0.6},          {"algorithm", 6.0},   {"fm", 1.8},         {"feedback", 0.35},
          {"ratio", 1.41},       {"osc1_amp", 0.85},   {"osc2_amp", 0.55},  {"osc3_amp", 0.4},
          {"osc1_atk", 0.01},    {"osc1_dec", 2.0},    {"osc1_sus", 0.25},  {"osc1_rel", 3.5},
          {"osc2_dec", 1.8},     {"osc2_sus", 0.2},    {"osc2_rel", 3.0},   {"osc3_dec", 0.8},
          {"osc3_sus", 0.1},     {"mst_atk", 0.01},    {"mst_dec", 2.0},    {"mst_sus", 0.4},
          {"mst_rel", 4.0},      {"main_filter", -0.3}, {"lfo_target", "Osc2 Freq"},
          {"lfo_freq", 4.0},     {"lfo_depth", 0.002}, {"octave", 3.0}}},
        {"Tine Electric Piano",
         "Keys",
         {{"vol", 0.7},        {"algorithm", 10.0},  {"fm", 1.0},        {"ratio", 4.0},
          {"mix", 0.35},       {"osc1_amp", 0.8},    {"osc2_amp", 0.25}, {"osc3_amp", 0.35},
          {"osc1_atk", 0.01},  {"osc1_dec", 1.6},    {"osc1_sus", 0.35}, {"osc1_rel", 0.5},
          {"osc2_atk", 0.01},  {"osc2_dec", 0.25},   {"osc2_sus", 0.0},  {"osc2_rel", 0.3},
          {"osc3_atk", 0.01},  {"osc3_dec", 0.5},    {"osc3_sus", 0.2},  {"mst_atk", 0.01},
          {"mst_dec", 1.5},    {"mst_sus", 0.5},     {"mst_rel", 0.45},  {"lfo2_target", "Amplitude"},
          {"lfo2_freq", 4.5},  {"lfo2_depth", 0.12}, {"delay_mix", 0.1}}},
        {"Drawbar Organ",
         "Organ",
         {{"vol", 0.5},         {"algorithm", 13.0},  {"fm", 0.25},       {"ratio", 2.0},
          {"mix", 0.5},         {"osc1_amp", 0.7},    {"osc2_amp", 0.55}, {"osc3_amp", 0.3},
          {"osc3_wave_morph", 1.0}, {"osc1_atk", 0.01}, {"osc1_dec", 0.1}, {"osc1_sus", 1.0},
          {"osc1_rel", 0.08},   {"osc2_atk", 0.01},   {"osc2_sus", 1.0},  {"osc2_rel", 0.08},
          {"osc3_atk", 0.01},   {"osc3_sus", 1.0},    {"osc3_rel", 0.08}, {"mst_atk", 0.01},
          {"mst_sus", 1.0},     {"mst_rel", 0.08},    {"lfo2_target", "Osc1 Freq"},
          {"lfo2_freq", 6.5},   {"lfo2_depth", 0.004}, {"lfo_target", "Osc2 Pan"},
          {"lfo_freq", 6.5},    {"lfo_depth", 0.4}}},
        {"Nylon Pluck",
         "Pluck",
         {{"vol", 0.75},       {"algorithm", 0.0},   {"fm", 1.5},        {"ratio", 1.0},
          {"osc1_wave_morph", 0.5}, {"osc1_amp", 0.85}, {"osc2_amp", 0.45}, {"osc3_amp", 0.2},
          {"osc1_atk", 0.01},  {"osc1_dec", 0.7},    {"osc1_sus", 0.0},  {"osc1_rel", 0.4},
          {"osc2_atk", 0.01},  {"osc2_dec", 0.12},   {"osc2_sus", 0.0},  {"osc2_rel", 0.1},
          {"osc3_dec", 0.08},  {"osc3_sus", 0.0},    {"mst_atk", 0.01},  {"mst_dec", 0.8},
          {"mst_sus", 0.0},    {"mst_rel", 0.4},     {"main_filter", -0.15}, {"delay_mix", 0.12}}},
        {"Brass Section",
         "Brass",
         {{"vol", 0.6},        {"algorithm", 3.0},   {"fm", 1.8},        {"ratio", 1.0},
          {"osc1_amp", 0.85},  {"osc2_amp", 0.5},    {"osc3_amp", 0.2},  {"osc1_atk", 0.06},
          {"osc1_dec", 0.3},   {"osc1_sus", 0.85},   {"osc1_rel", 0.25}, {"osc2_atk", 0.14},
          {"osc2_dec", 0.4},   {"osc2_sus", 0.7},    {"osc2_rel", 0.25}, {"osc3_atk", 0.2},
          {"osc3_sus", 0.5},   {"mst_atk", 0.05},    {"mst_dec", 0.4},   {"mst_sus", 0.85},
          {"mst_rel", 0.25},   {"main_filter", -0.25}, {"lfo2_target", "Osc1 Freq"},
          {"lfo2_freq", 5.0},  {"lfo2_depth", 0.003}, {"comp_thresh", -18.0}}},
        {"Neon Arp Sequence",
         "Arpeggio",
         {{"vol", 0.65},       {"algorithm", 7.0},   {"fm", 1.3},        {"ratio", 2.0},
          {"osc1_wave_bank", "Pulse"}, {"osc1_wave_morph", 1.0}, {"osc1_amp", 0.8}, {"osc2_amp", 0.4},
          {"osc3_amp", 0.3},   {"osc1_atk", 0.01},   {"osc1_dec", 0.18}, {"osc1_sus", 0.2},
          {"osc1_rel", 0.15},  {"osc2_dec", 0.15},   {"osc2_sus", 0.1},  {"mst_atk", 0.01},
          {"mst_dec", 0.2},    {"mst_sus", 0.3},     {"mst_rel", 0.15},  {"arp_on", true},
          {"arp_rate", 8.0},   {"arp_mode", "UpDown"}, {"arp_oct", 2.0}, {"delay_mix", 0.25},
          {"delay_time1", 375.0}, {"delay_time2", 250.0}, {"delay_pingpong", true},
          {"delay_feedback", 0.4}, {"octave", 4.0}}},
        {"Sample Hold Drone",
         "Drone",
         {{"vol", 0.55},         {"algorithm", 8.0},     {"fm", 0.9},           {"ratio", 1.5},
          {"osc1_wave_morph", 1.0}, {"osc1_amp", 0.7},   {"osc2_amp", 0.4},     {"osc3_amp", 0.4},
          {"osc1_atk", 1.5},     {"osc1_sus", 1.0},      {"osc1_rel", 3.0},     {"osc2_atk", 2.0},
          {"osc2_sus", 0.9},     {"osc2_rel", 3.0},      {"osc3_atk", 2.0},     {"osc3_sus", 0.8},
          {"osc3_rel", 3.0},     {"mst_atk", 1.5},       {"mst_sus", 1.0},      {"mst_rel", 3.0},
          {"lfo3_target", "Main Filter"}, {"lfo3_freq", 4.0}, {"lfo3_depth", 0.45},
          {"lfo3_tension", 0.5}, {"lfo3_loop", true},    {"lfo3_loop_len", 2.0}, {"lfo3_loop_steps", 8.0},
          {"main_filter", -0.3}, {"filter_res", 3.0},    {"delay_mix", 0.3},    {"delay_feedback", 0.6},
          {"delay_time1", 750.0}, {"delay_time2", 1000.0}, {"octave", 3.0}}},
        {"Laser Sweep FX",
         "FX",
         {{"vol", 0.45},         {"algorithm", 5.0},    {"fm", 3.0},         {"feedback", 0.7},
          {"ratio", 0.5},        {"osc1_amp", 0.8},     {"osc2_amp", 0.6},   {"osc1_atk", 0.01},
          {"osc1_sus", 0.8},     {"osc1_rel", 1.0},     {"mst_atk", 0.01},   {"mst_sus", 0.8},
          {"mst_rel", 1.2},      {"lfo_target", "Osc2 Freq"}, {"lfo_freq", 0.8}, {"lfo_depth", 0.9},
          {"lfo_shape", 1.0},    {"lfo2_target", "Osc1 Fold"}, {"lfo2_freq", 9.0}, {"lfo2_depth", 0.5},
          {"delay_mix", 0.4},    {"delay_feedback", 0.7}, {"delay_pingpong", true},
          {"delay_time1", 180.0}, {"delay_time2", 270.0}}},
        {"Wood Block Hit",
         "Percussion",
         {{"vol", 0.8},        {"algorithm", 12.0},  {"fm", 2.5},        {"ratio", 3.0},
          {"osc1_amp", 0.9},   {"osc2_amp", 0.5},    {"osc3_amp", 0.6},  {"osc1_atk", 0.01},
          {"osc1_dec", 0.15},  {"osc1_sus", 0.0},    {"osc1_rel", 0.1},  {"osc2_atk", 0.01},
          {"osc2_dec", 0.05},  {"osc2_sus", 0.0},    {"osc2_rel", 0.05}, {"osc3_atk", 0.01},
          {"osc3_dec", 0.02},  {"osc3_sus", 0.0},    {"osc3_rel", 0.05}, {"mst_atk", 0.01},
          {"mst_dec", 0.18},   {"mst_sus", 0.0},     {"mst_rel", 0.12},  {"octave", 5.0}}},
        {"Noise Snare Hit",
         "Percussion",
         {{"vol", 0.7},          {"algorithm", 11.0},   {"fm", 6.0},         {"ratio", 4.7},
          {"osc1_wave_bank", "Irregular"}, {"osc1_wave_morph", 2.0}, {"osc1_fold", 0.6},
          {"osc1_amp", 0.9},     {"osc2_amp", 0.9},     {"osc3_amp", 0.8},   {"osc1_atk", 0.01},
          {"osc1_dec", 0.22},    {"osc1_sus", 0.0},     {"osc1_rel", 0.15},  {"osc2_dec", 0.2},
          {"osc2_sus", 0.0},     {"osc3_dec", 0.1},     {"osc3_sus", 0.0},   {"mst_atk", 0.01},
          {"mst_dec", 0.25},     {"mst_sus", 0.0},      {"mst_rel", 0.15},   {"main_filter", 0.2},
          {"comp_thresh", -15.0}, {"comp_ratio", 8.0}}},
        {"Lo-Fi Rectified Keys",
         "Keys",
         {{"vol", 0.65},       {"algorithm", 14.0},  {"fm", 1.0},        {"ratio", 2.0},
          {"mix", 0.45},       {"osc1_wave_bank", "Rectify"}, {"osc1_wave_morph", 1.5},
          {"osc2_wave_bank", "Rectify"}, {"osc2_wave_morph", 0.5}, {"osc1_amp", 0.7},
          {"osc2_amp", 0.6},   {"osc3_amp", 0.3},    {"osc1_atk", 0.01}, {"osc1_dec", 0.9},
          {"osc1_sus", 0.4},   {"osc1_rel", 0.35},   {"osc2_dec", 0.6},  {"osc2_sus", 0.3},
          {"mst_atk", 0.01},   {"mst_dec", 0.9},     {"mst_sus", 0.5},   {"mst_rel", 0.35},
          {"lfo_target", "Osc1 Shape"}, {"lfo_freq", 0.5}, {"lfo_depth", 0.3}, {"lfo_quantize", 0.6},
          {"main_filter", -0.4}, {"delay_mix", 0.15}}},
    };
}

}  // namespace

// Gives access to the one shared bank. The reference and the entries behind it stay valid until
// the program's static objects are destroyed, and callers can't alter them through it.
const std::vector<FactoryPreset>& factory_presets() {
    // Built on the first call and kept from then on, so later calls cost nothing beyond the check.
    // The language guarantees that concurrent first calls still build it only once.
    static const std::vector<FactoryPreset> bank = build_bank();
    return bank;
}

// Expands one sparse preset into the complete data that gets stored, without touching any shared
// state. Only the name and the settings are read from the preset; the group label does not enter
// the result through this function.
JsonValue factory_preset_data(const FactoryPreset& preset) {
    // A new model for each call keeps presets independent. If one model were reused, a setting
    // such as the feedback of "Acid Wobble Bass" would carry over into the next preset that
    // doesn't list it.
    ParameterModel model;
    // Must come first: the lookups below address parameters by name, and this call is what fills
    // the model with them and their starting values.
    model.add_layout_parameters();
    // Settings are applied in list order, so if a name occurred twice the later value would win.
    for (const FactorySetting& s : preset.settings) model.vars.at(s.name).set(s.value);
    // Placed after the loop because sync and ratio are final only now, and before the collection
    // so that the derived frequencies are part of the stored data.
    settle_tuning(model.vars);
    // The name is written into the parameters as well, so it travels inside the data and not only
    // as the name passed to the store.
    model.vars.at("preset_name").set(std::string(preset.name));
    // Takes the values as they stand now, so any further change to the model has to go above this
    // line. The model itself is discarded on return.
    return collect_preset_data(model.vars);
}

// Saves every factory preset into the folder and returns true only if each save reported success.
// A false result says that at least one failed, not which one or how many. Messages are left to
// the store, which receives the console stream; nothing is printed here directly.
bool write_factory_bank(const std::string& folder, std::ostream& console) {
    PresetManager store(folder, console);
    // Starts as true and can only drop to false, because each pass combines it with the newest
    // result.
    bool all_saved = true;
    for (const FactoryPreset& preset : factory_presets()) {
        // Built anew for each entry, so a failed save has no effect on the data of the presets
        // after it.
        JsonValue data = factory_preset_data(preset);
        // The save stands on the left of the && on purpose: the right side is skipped when the
        // left is false, so with the operands swapped the first failure would stop all later
        // saves. As written, if the second preset fails and the third succeeds, the third is still
        // saved and the result is true && false, which keeps the failure on record.
        all_saved = store.save_preset(data, std::string(preset.name)) && all_saved;
    }
    // Presets saved before or after a failure are not removed, so a false result can go with a
    // partly filled folder.
    return all_saved;
}

}  // namespace zarvo
