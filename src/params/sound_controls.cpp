/*
 * Builds the table of sound controls once, on first use, and converts between parameter values and
 * the plain numbers those controls work with. A TableBuilder collects the entries panel by panel;
 * each one passes through its add, which looks up the parameter's default and turns it into a
 * number with control_number. An unknown parameter or a default the control cannot express
 * therefore stops the build with an exception. control_number and control_value are the two
 * directions of the conversion and choose their path by the same tests, so a change to one has to
 * be matched in the other.
 */
#include "params/sound_controls.h"

#include <cmath>
#include <stdexcept>

#include "engine/algorithm_table.h"
#include "params/parameter_model.h"
#include "params/target_catalogue.h"

namespace zarvo {

namespace {

// Searches the main list first and then the layout list, where filter_res and the two LFO shape
// banks are found. The reference points into static lists and stays valid. A misspelt name in the
// table ends in the exception when the table is first built.
const ParamValue& default_of(std::string_view param) {
    for (const auto* defs : {&init_parameter_definitions(), &layout_parameter_definitions()}) {
        for (const ParamDefinition& def : *defs) {
            if (def.name == param) return def.initial;
        }
    }
    throw std::logic_error("no parameter " + std::string(param));
}

// Builds the table in dashboard order; each helper appends one control of a panel.
class TableBuilder {
  public:
    std::vector<SoundControl> controls;

    // Applies to every control added afterwards, until the next call.
    void panel(std::string_view caption) { panel_ = caption; }

    // The braces fill SoundControl by position, so the order here must follow the order of its
    // fields. The closing 0.0 only holds the place of default_number, which add sets.
    void knob(std::string_view param, std::string label, double min, double max,
              bool integer = false, std::optional<SwitchedRange> switched = std::nullopt) {
        add({param,
             panel_,
             std::move(label),
             true,
             ControlKind::knob,
             integer,
             min,
             max,
             switched,
             {},
             0.0});
    }
    // A logarithmic travel needs min above zero; the Freq knobs use 20 to 20000.
    void log_knob(std::string_view param, std::string label, double min, double max) {
        add({param,
             panel_,
             std::move(label),
             true,
             ControlKind::log_knob,
             false,
             min,
             max,
             std::nullopt,
             {},
             0.0});
    }
    void toggle(std::string_view param, std::string label) {
        add({param,
             panel_,
             std::move(label),
             true,
             ControlKind::toggle,
             false,
             0.0,
             1.0,
             std::nullopt,
             {},
             0.0});
    }
    // Entries that write their text; numbered from 0.
    void text_choice(std::string_view param, std::string label, bool captioned,
                     const std::vector<std::string>& texts) {
        // Label and text are the same string and the number is the position, so "UpDown" in the
        // arp_mode list becomes 2. The first text must not be empty, because the conversions look
        // at the first entry to tell a text list from a number list.
        std::vector<ControlChoice> choices;
        for (std::size_t i = 0; i < texts.size(); ++i)
            choices.push_back({texts[i], static_cast<double>(i), texts[i]});
        choice(param, std::move(label), captioned, std::move(choices));
    }
    // Entries that write a whole number, labelled as listed.
    void number_choice(std::string_view param, std::string label, bool captioned, int first,
                       const std::vector<std::string>& labels) {
        // The empty text marks these as number entries. With first = 1, the label "24dB" at index
        // 1 stands for the value 2.
        std::vector<ControlChoice> choices;
        for (std::size_t i = 0; i < labels.size(); ++i)
            choices.push_back({labels[i], static_cast<double>(first) + static_cast<double>(i), ""});
        choice(param, std::move(label), captioned, std::move(choices));
    }
    // A target menu: the LFO's allowed targets as the menu button shows them.
    void target_choice(std::string_view param, const std::vector<std::string>& allowed) {
        // Keeps the order of allowed and takes label and number from the catalogue row with the
        // same display name; a name without a row would add nothing. The Osc1 Freq target is shown
        // as "Freq > Osc1" but writes "Osc1 Freq", while "None" is shown without a category.
        std::vector<ControlChoice> choices;
        for (const std::string& name : allowed) {
            for (const TargetEntry& entry : TARGET_CATALOGUE) {
                if (entry.display_name != name) continue;
                const std::string shown =
                    entry.category == "None"
                        ? std::string(entry.label)
                        : std::string(entry.category) + " > " + std::string(entry.label);
                choices.push_back({shown, static_cast<double>(entry.target), name});
            }
        }
        choice(param, "Target", false, std::move(choices));
    }

  private:
    void choice(std::string_view param, std::string label, bool captioned,
                std::vector<ControlChoice> choices) {
        // Needs at least one entry, as front is read unchecked. The range is found by scanning
        // because target numbers need not rise in menu order, nor need every number between lo and
        // hi belong to an entry.
        double lo = choices.front().number, hi = lo;
        for (const ControlChoice& c : choices) {
            lo = std::min(lo, c.number);
            hi = std::max(hi, c.number);
        }
        add({param, panel_, std::move(label), captioned, ControlKind::choice, true, lo, hi,
             std::nullopt, std::move(choices), 0.0});
    }
    // The control must arrive with kind, choices and integer filled in, since control_number
    // decides by them. For osc1_wave_bank the default "Classic" is looked up among the choices and
    // gives 0. The default is not compared with min and max.
    void add(SoundControl control) {
        const auto number = control_number(control, default_of(control.param));
        if (!number) throw std::logic_error("default of " + std::string(control.param));
        control.default_number = *number;
        controls.push_back(std::move(control));
    }
    // Only a view, like the param of each control: the characters must outlive the table, which
    // string literals do.
    std::string_view panel_;
};

std::vector<SoundControl> build_sound_controls() {
    TableBuilder t;
    t.panel("Global");
    t.knob("vol", "Vol", 0.0, 1.0);
    t.toggle("arp_on", "Arp");
    t.knob("arp_rate", "Rate", 1.0, 20.0);
    t.knob("legato_glide", "Glide", 0.0, 1.0);
    t.text_choice("arp_mode", "Mode", false, {"Up", "Down", "UpDown", "Random"});
    t.number_choice("arp_oct", "Octaves", false, 1, {"1", "2", "3", "4", "5"});

    t.panel("Delay FX");
    t.knob("delay_time1", "Time 1", 10.0, 2000.0);
    t.knob("delay_time2", "Time 2", 10.0, 2000.0);
    t.knob("delay_feedback", "Fdbk", 0.0, 0.95);
    t.knob("delay_mix", "Mix", 0.0, 0.5);
    t.toggle("delay_link", "Link");
    t.toggle("delay_pingpong", "Ping");

    t.panel("Compressor");
    t.knob("comp_thresh", "Thresh", -60.0, 0.0);
    t.knob("comp_ratio", "Ratio", 1.0, 20.0);
    t.knob("comp_attack", "Atk", 0.001, 0.2);
    t.knob("comp_release", "Rel", 0.01, 1.0);
    t.knob("comp_makeup", "Gain", 0.0, 24.0);
    t.toggle("comp_auto", "Auto");

    static constexpr std::string_view osc_panels[] = {"Osc 1 (Carrier)", "Osc 2 (Modulator)",
                                                      "Osc 3 (Sub/Mod)"};
    // Names are written out in full because the table stores views; strings joined at run time, as
    // for the parameter definitions, would be gone after the build. The column order has to match
    // p[0] to p[8] in the loop below.
    static constexpr std::string_view osc_params[3][9] = {
        {"osc1_wave_morph", "osc1_fold", "osc1_fine", "osc1_atk", "osc1_dec", "osc1_sus",
         "osc1_rel", "osc1_freq_hz", "osc1_wave_bank"},
        {"osc2_wave_morph", "osc2_fold", "osc2_fine", "osc2_atk", "osc2_dec", "osc2_sus",
         "osc2_rel", "osc2_freq_hz", "osc2_wave_bank"},
        {"osc3_wave_morph", "osc3_fold", "osc3_fine", "osc3_atk", "osc3_dec", "osc3_sus",
         "osc3_rel", "osc3_freq_hz", "osc3_wave_bank"},
    };
    for (int osc = 0; osc < 3; ++osc) {
        const auto& p = osc_params[osc];
        t.panel(osc_panels[osc]);
        t.knob(p[0], "Shape", 0.0, 3.0);
        t.knob(p[1], "Fold", 0.0, 1.0);
        t.knob(p[2], "Fine", -100.0, 100.0, true);
        t.knob(p[3], "A", 0.01, 2.0);
        t.knob(p[4], "D", 0.01, 2.0);
        t.knob(p[5], "S", 0.0, 1.0);
        t.knob(p[6], "R", 0.05, 5.0);
        t.log_knob(p[7], "Freq", 20.0, 20000.0);
        t.text_choice(p[8], "Bank", false, {"Classic", "Pulse", "Rectify", "Irregular"});
    }

    t.panel("FM / Global");
    t.knob("mix", "Mix", 0.0, 1.0);
    t.knob("fm", "FM Amt", 0.0, 20.0);
    t.knob("ratio", "Ratio", 0.0, 5.0);
    t.knob("feedback", "Feedback", 0.0, 1.0);
    // The stored value is the position in kAlgorithms, so reordering that table changes what a
    // saved number selects.
    std::vector<std::string> algorithm_labels;
    for (const AlgorithmWiring& algorithm : kAlgorithms)
        algorithm_labels.emplace_back(algorithm.label);
    t.number_choice("algorithm", "Algo", true, 0, algorithm_labels);
    t.toggle("sync", "Hard Sync");

    t.panel("Mixer / Env");
    // Captions repeat within this panel, so only param identifies a control.
    t.knob("osc1_amp", "Lvl", 0.0, 1.0);
    t.knob("osc1_pan", "Pan", 0.0, 1.0);
    t.knob("osc2_amp", "Lvl", 0.0, 1.0);
    t.knob("osc2_pan", "Pan", 0.0, 1.0);
    t.knob("osc3_amp", "Lvl", 0.0, 1.0);
    t.knob("osc3_pan", "Pan", 0.0, 1.0);
    t.knob("main_filter", "Main", -1.0, 1.0);
    t.knob("filter_res", "Res", 0.5, 25.0);
    t.number_choice("filter_order", "Slope", true, 1, {"12dB", "24dB", "36dB", "48dB"});
    t.knob("mst_atk", "A", 0.01, 2.0);
    t.knob("mst_dec", "D", 0.01, 2.0);
    t.knob("mst_sus", "S", 0.0, 1.0);
    t.knob("mst_rel", "R", 0.05, 5.0);

    // May be a local, since text_choice copies the strings into the entries.
    const std::vector<std::string> lfo_banks = {"Classic", "Pulse+Rectify", "Irregular"};
    t.panel("LFO 1 (Low)");
    t.toggle("lfo1_ultra_low", "Ultra Low");
    t.toggle("lfo_retrig", "Retrig");
    t.target_choice("lfo_target", make_lfo1_allowed_targets());
    // With lfo1_ultra_low on, the range is 0 to 1 in place of 0.1 to 20, so its lower end lies
    // below that of the built range.
    t.knob("lfo_freq", "Rate", 0.1, 20.0, false, SwitchedRange{"lfo1_ultra_low", 0.0, 1.0});
    t.knob("lfo_depth", "Depth", 0.0, 1.0);
    t.knob("lfo_shape", "Shape", 0.0, 2.0);
    t.knob("lfo_start_phase", "Start", 0.0, 0.95);
    t.text_choice("lfo1_shape_bank", "Bank", false, lfo_banks);
    t.knob("lfo_quantize", "Bit", 0.0, 1.0);

    t.panel("LFO 2 (High)");
    t.toggle("lfo2_low_mode", "Low");
    t.toggle("lfo2_retrig", "Retrig");
    t.target_choice("lfo2_target", make_lfo2_allowed_targets());
    t.knob("lfo2_freq", "Rate", 0.01, 200.0, false, SwitchedRange{"lfo2_low_mode", 0.01, 20.0});
    t.knob("lfo2_depth", "Depth", 0.0, 1.0);
    t.knob("lfo2_shape", "Shape", 0.0, 2.0);
    t.knob("lfo2_start_phase", "Start", 0.0, 0.95);
    t.text_choice("lfo2_shape_bank", "Bank", false, lfo_banks);
    t.knob("lfo2_quantize", "Bit", 0.0, 1.0);

    t.panel("LFO 3 (S&H)");
    t.target_choice("lfo3_target", make_lfo3_allowed_targets());
    t.knob("lfo3_freq", "Rate", 0.1, 20.0);
    t.knob("lfo3_depth", "Depth", 0.0, 1.0);
    t.knob("lfo3_tension", "Tension", 0.0, 1.0);
    t.knob("lfo3_loop_len", "Loop Len", 0.1, 3.0);
    t.toggle("lfo3_loop", "Loop");
    t.toggle("lfo3_unipolar", "Unipolar");
    // controls is a member, not a local variable, so without std::move the whole vector would be
    // copied.
    return std::move(t.controls);
}

}  // namespace

// Exact comparison works because entry numbers are whole; 1.5 finds nothing. The pointer leads
// into this control's own choices and lives no longer than they do.
const ControlChoice* SoundControl::choice_by_number(double number) const {
    for (const ControlChoice& c : choices) {
        if (c.number == number) return &c;
    }
    return nullptr;
}

// Entries without text are skipped, so an empty string never matches a number entry.
const ControlChoice* SoundControl::choice_by_text(std::string_view text) const {
    for (const ControlChoice& c : choices) {
        if (!c.text.empty() && c.text == text) return &c;
    }
    return nullptr;
}

// If the build throws, the static stays uninitialised and the next call tries again.
const std::vector<SoundControl>& sound_controls() {
    static const std::vector<SoundControl> table = build_sound_controls();
    return table;
}

// Gives nullptr for parameters that have no sound control, such as octave or lfo3_loop_steps.
const SoundControl* find_sound_control(std::string_view param) {
    for (const SoundControl& c : sound_controls()) {
        if (c.param == param) return &c;
    }
    return nullptr;
}

// Does not bring the result into the control's range, nor check a number list for a matching
// entry: an arp_oct of 9 gives 9. Only a text has to name an entry.
std::optional<double> control_number(const SoundControl& control, const ParamValue& value) {
    try {
        if (control.kind == ControlKind::toggle) return value_to_bool(value) ? 1.0 : 0.0;
        const bool text_entries = !control.choices.empty() && !control.choices.front().text.empty();
        if (text_entries) {
            const ControlChoice* c = control.choice_by_text(value_to_text(value));
            return c ? std::optional<double>(c->number) : std::nullopt;
        }
        if (control.integer) return static_cast<double>(value_to_integer(value));
        return value_to_double(value);
    } catch (const ParamReadError&) {
        return std::nullopt;
    }
}

// Any number but 0 switches a toggle on. A number that matches no text entry falls back to the
// first one, which is "None" for a target menu.
ParamValue control_value(const SoundControl& control, double number) {
    if (control.kind == ControlKind::toggle) return number != 0.0;
    if (!control.choices.empty() && !control.choices.front().text.empty()) {
        const ControlChoice* c = control.choice_by_number(number);
        return c ? c->text : control.choices.front().text;
    }
    // Cuts towards zero, so 2.9 becomes 2 and -3.7 becomes -3; a caller that wants the nearest
    // whole number has to round first.
    if (control.integer) return static_cast<long long>(std::trunc(number));
    return number;
}

}  // namespace zarvo
