/*
 * Works out what the moving displays show at each tick: LFO and oscillator pictures, modulated
 * control positions, gain reduction and output meters. snapshot_engine copies the needed voice and
 * compressor values under the synth's lock, and DisplayTick::run turns such a copy and the
 * parameters into a TickFrame. The phases and the LFO 3 state live in the model's display state
 * and carry over between ticks. Within a tick the order matters: the phases advance first, the LFO
 * values are read from them, and the sums per target must be ready before the oscillators are
 * drawn. Parameters that cannot be read mostly cost a single display its picture or movement, not
 * the whole tick.
 */
#include "viz/display_tick.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "chain/poly_fm_synth.h"
#include "engine/morph_wave.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "viz/preview_waves.h"

namespace zarvo {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double max_step_s = 0.1;       // a stalled tick advances the displays at most this
constexpr double slew_samples = 1764.0;  // samples in 40 ms at 44100 Hz
constexpr int osc_preview_points = 200;
constexpr int lfo_preview_points = 100;
constexpr double gr_bar_full = 40.0;  // pixels, the gain-reduction canvas height

// Wraps into [0, 1): 1.25 becomes 0.25 and -0.25 becomes 0.75. For a tiny negative x the
// subtraction rounds to exactly 1.0, which the comparison turns into 0, and NaN ends as 0 too.
double floor_mod1(double x) {
    const double r = x - std::floor(x);
    return r < 1.0 ? r : 0.0;
}

// A display phase by name, without building a key string; created at 0 on first use.
double& phase_of(std::map<std::string, double, std::less<>>& phases, std::string_view key) {
    // The map's transparent comparison accepts the string_view, so a string is built only for the
    // first insertion. The returned reference stays valid when other phases are added, because a
    // std::map does not move its nodes.
    const auto it = phases.find(key);
    if (it != phases.end()) return it->second;
    return phases.emplace(std::string(key), 0.0).first->second;
}

// A display phase that must exist: std::out_of_range names a missing one.
double existing_phase(const std::map<std::string, double, std::less<>>& phases,
                      std::string_view key) {
    const auto it = phases.find(key);
    if (it == phases.end()) throw std::out_of_range("no display phase " + std::string(key));
    return it->second;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

double sum_for(const std::vector<std::pair<std::string, double>>& sums, std::string_view name) {
    for (const auto& [target, m] : sums)
        if (target == name) return m;
    return 0.0;
}

// Keeps one entry per target, so two LFOs aimed at the same target add up: 0.3 and 0.2 give a
// single entry of 0.5.
void add_to(std::vector<std::pair<std::string, double>>& sums, const std::string& name, double m) {
    for (auto& [target, sum] : sums) {
        if (target == name) {
            sum += m;
            return;
        }
    }
    sums.emplace_back(name, m);
}

// The preview's own bank offsets: unlike the engine's, "Irregular" and unknown banks start at
// exactly 9.
double preview_bank_offset(std::string_view bank) {
    // Shapes run from 0 to 3 within a bank, so the banks lie 3 apart on one scale: shape 1.5 in
    // "Pulse" becomes 4.5.
    if (bank == "Classic") return 0.0;
    if (bank == "Pulse") return 3.0;
    if (bank == "Rectify") return 6.0;
    return 9.0;
}

}  // namespace

EngineSnapshot snapshot_engine(PolyFMSynth& synth) {
    EngineSnapshot s;
    const ReadingHold hold(synth.mutex);  // copies only: a resting stream sleeps on
    // The loop seed is taken even if no voice is sounding, because the free-running LFO 3 display
    // needs it just then.
    if (!synth.voices.empty()) s.lfo3_loop_seed = synth.voices.front().lfo3_loop_seed;
    for (const FMSynth& v : synth.voices) {
        // The first active voice in the list stands for all of them. With none active,
        // voice_active and the LFO fields keep their defaults.
        if (!v.active) continue;
        s.voice_active = true;
        s.lfo_phase = v.lfo_phase;
        s.lfo2_phase = v.lfo2_phase;
        s.lfo3_phase = v.lfo3_phase;
        s.lfo3_smooth_val = v.lfo3_smooth_val;
        break;
    }
    s.current_gr = synth.compressor.current_gr;
    return s;
}

double oscillator_preview_cycles(double freq_hz) {
    // Turns a frequency into the number of cycles across the picture, on a logarithmic scale so
    // that high notes stay legible. 440 Hz gives (2.643 - 0.5) * 2.5, about 5.4 cycles, and
    // anything up to about 31.6 Hz gives the minimum of 2.5.
    return std::max(1.0, std::log10(std::max(10.0, freq_hz)) - 0.5) * 2.5;
}

double gr_bar_height(double gr_db) {
    // Two pixels per dB: 6 dB gives 12 pixels, and 20 dB or more fills the bar. Negative readings
    // give 0.
    return std::min(gr_bar_full, std::max(0.0, 2.0 * gr_db));
}

int level_bar_height(double peak, int canvas_height) {
    if (!(peak > 0.0)) return 0;  // silence, or a reading that is no number
    // The square root lifts quiet levels: on 40 pixels a peak of 0.25 gives 20 and 0.5 gives 28
    // after truncation. Peaks above 1 stop at the full height.
    return static_cast<int>(std::min<double>(canvas_height, std::sqrt(peak) * canvas_height));
}

const char* level_bar_color(int bar_height, int canvas_height) {
    // An empty canvas would divide by zero, so it counts as ratio 0. On 40 pixels, heights up to
    // 30 are green, 31 to 38 yellow, and 39 and 40 red.
    const double ratio = canvas_height == 0 ? 0.0 : static_cast<double>(bar_height) / canvas_height;
    if (ratio > 0.95) return "#ff0000";
    if (ratio > 0.75) return "#ffff00";
    return "#00ff00";
}

// Finds where a control's pointer belongs when its target is modulated by `m`. The first matching
// test decides, so the order counts: a name with both "Filter Res" and "Main Filter" takes the
// factor 10. A name that matches nothing keeps its base value, limited to the range.
double modulated_control_value(std::string_view name, double base, double m,
                               const ControlRange& range) {
    double v = base;
    bool exponential_knob = false;  // rows whose logarithmic knobs take a position
    if (contains(name, "Shape")) {
        v = base + (contains(name, "LFO") ? 2.0 : 3.0) * m;
    } else if ((contains(name, "Osc") && contains(name, "Freq")) || contains(name, "Rate")) {
        // At m = 0.5 a base of 100 becomes 300, and at m = -0.5 it becomes -100, which the limits
        // below bring back into range.
        v = base * (1.0 + 4.0 * m);
        exponential_knob = true;
    } else if (contains(name, "Delay Time")) {
        v = base * (1.0 + 4.0 * m);
    } else if (contains(name, "FM Amount")) {
        v = base + 20.0 * m;
    } else if (contains(name, "Fold") || contains(name, "Pan")) {
        v = base + m;
    } else if (contains(name, "Amp") || contains(name, "Mix") || contains(name, "Depth")) {
        v = base * (1.0 + m);
    } else if (contains(name, "Filter Res")) {
        v = base + 10.0 * m;
    } else if (contains(name, "Main Filter") || contains(name, "Master")) {
        v = base + m;
    }
    if (exponential_knob && range.log_params) {
        const auto [lo, hi] = *range.log_params;
        // Limiting comes before the logarithm, which needs a positive value, so `lo` must be above
        // 0 and below `hi`. With limits 20 and 2000, a value of 200 gives position 0.5.
        v = std::clamp(v, lo, hi);
        return (std::log(v) - std::log(lo)) / (std::log(hi) - std::log(lo));
    }
    return std::clamp(v, range.min_val, range.max_val);
}

DisplayTick::DisplayTick(ParameterModel& model, ControlLookup controls)
    : model_(model), controls_(std::move(controls)) {}

// Returns the LFO's current value times its depth. LFO 3 has no shape to look up, so its smoothed
// display value is used and the phase, shape and bank keys are ignored. A missing phase or
// unreadable parameter gives 0, that is, no modulation.
double DisplayTick::get_mod_val(int lfo_idx, std::string_view phase_key, std::string_view depth_var,
                                std::string_view shape_var, std::string_view bank_var,
                                std::string_view /*tension_var*/) {
    try {
        const double depth = model_.vars.at(depth_var).get_double();
        if (depth == 0.0) return 0.0;
        if (lfo_idx == 3) return model_.display.lfo3_viz_val * depth;
        const double p = lfo_shape_value(model_.vars.at(bank_var).get_string(),
                                         model_.vars.at(shape_var).get_double());
        return lfo_preview_value(p, existing_phase(model_.display.phases, phase_key)) * depth;
    } catch (...) {
        return 0.0;
    }
}

// An index other than 1 reads LFO 2's parameters. An empty result makes lfo_previews drop that
// LFO's picture.
std::optional<double> DisplayTick::lfo_shape_position(int lfo_idx) const {
    try {
        const char* shape = lfo_idx == 1 ? "lfo_shape" : "lfo2_shape";
        const char* bank = lfo_idx == 1 ? "lfo1_shape_bank" : "lfo2_shape_bank";
        return lfo_shape_value(model_.vars.at(bank).get_string(),
                               model_.vars.at(shape).get_double());
    } catch (...) {
        return std::nullopt;
    }
}

void DisplayTick::advance_phases(const EngineSnapshot& engine, double dt) {
    auto& phases = model_.display.phases;
    auto real = [this](const char* name) {
        try {
            return model_.vars.at(name).get_double();
        } catch (...) {
            return 0.0;  // an unreadable rate holds the display still
        }
    };
    auto flag = [this](const char* name) {
        try {
            return model_.vars.at(name).get_bool();
        } catch (...) {
            return false;
        }
    };
    auto free_run = [&](const char* key, const char* rate) {
        double& phase = phase_of(phases, key);
        // A rate of 2 Hz over 0.02 s moves the phase by 0.04 of a cycle.
        phase = floor_mod1(phase + real(rate) * dt);
    };
    if (engine.voice_active) {
        // A retriggered LFO restarts with each note, so the display follows the voice itself.
        if (flag("lfo_retrig")) {
            // The engine counts phases in radians and the display in cycles: 1.5 pi becomes 0.75.
            phase_of(phases, "lfo1") = floor_mod1(engine.lfo_phase / two_pi);
        } else {
            free_run("lfo1", "lfo_freq");
        }
        if (flag("lfo2_retrig")) {
            phase_of(phases, "lfo2") = floor_mod1(engine.lfo2_phase / two_pi);
        } else {
            free_run("lfo2", "lfo2_freq");
        }
        phase_of(phases, "lfo3") = floor_mod1(engine.lfo3_phase / two_pi);
        model_.display.lfo3_viz_val = engine.lfo3_smooth_val;
    } else {
        free_run("lfo1", "lfo_freq");
        free_run("lfo2", "lfo2_freq");
        // Without a voice there is no smoothed value to copy, so the display produces its own
        // steps and glide.
        advance_lfo3_free(engine, dt);
    }
}

void DisplayTick::advance_lfo3_free(const EngineSnapshot& engine, double dt) {
    DisplayState& d = model_.display;
    const ParameterSet& vars = model_.vars;
    double& phase = phase_of(d.phases, "lfo3");
    const double old = phase;
    double rate = 0.0;
    try {
        rate = vars.at("lfo3_freq").get_double();
    } catch (...) {
    }
    phase = floor_mod1(old + rate * dt);
    // A smaller phase than before means it has wrapped: 0.98 plus 0.04 gives 0.02, and a new
    // target value is drawn.
    if (phase < old) {  // a new step begins
        bool loop = false;
        long long steps = 16;
        try {
            loop = vars.at("lfo3_loop").get_bool();
            steps = vars.at("lfo3_loop_steps").get_int();
        } catch (...) {
        }
        if (loop) {
            steps = std::max(1LL, steps);
            // The double remainder keeps the index within 0 to steps - 1 even if it was negative
            // or the loop has just been shortened: index 15 with 8 steps goes to 0. Each round
            // therefore feeds the same indices to the noise function.
            d.lfo3_step_index = ((d.lfo3_step_index + 1) % steps + steps) % steps;
            d.lfo3_viz_target = deterministic_noise(d.lfo3_step_index + engine.lfo3_loop_seed);
        } else {
            d.lfo3_viz_target = std::uniform_real_distribution<double>(-1.0, 1.0)(rng_);
        }
    }
    double tension = 0.0;
    try {
        tension = vars.at("lfo3_tension").get_double();
    } catch (...) {
    }
    // Tension slows the glide toward the new value; up to about 0.81 it still lands in one tick.
    const double s = std::min(1.0, std::pow(0.0001, tension) * slew_samples);
    // This runs at each call, not just when a step begins, so a slow glide continues between
    // steps. At tension 1, s is 0.1764, so the value covers about 18 % of the remaining distance
    // per call.
    d.lfo3_viz_val = d.lfo3_viz_val * (1.0 - s) + d.lfo3_viz_target * s;
}

// Drops the oldest value for each new one, so the length stays as it was. An empty history grows
// to one entry and no further, so its full length has to be set up elsewhere.
void DisplayTick::push_lfo3_history() {
    auto& history = model_.display.lfo3_history;
    if (!history.empty()) history.erase(history.begin());
    history.push_back(model_.display.lfo3_viz_val);
}

void DisplayTick::lfo_previews(TickFrame& frame,
                               const std::array<std::optional<double>, 2>& shapes) {
    struct Names {
        const char* phase;
        const char* offset;
        const char* quantize;
    };
    static constexpr Names names[2] = {{"lfo1", "lfo1_viz_offset", "lfo_quantize"},
                                       {"lfo2", "lfo2_viz_offset", "lfo2_quantize"}};
    const double zoom[2] = {model_.display.lfo1_zoom, model_.display.lfo2_zoom};
    // One scope for the three: a failure stops the rest of them for this tick.
    int i = 0;
    try {
        for (; i < 2; ++i) {
            auto& picture = frame.lfo_previews[i];
            if (!shapes[i]) {
                picture.reset();
                continue;
            }
            const double phase = existing_phase(model_.display.phases, names[i].phase) +
                                 model_.vars.at(names[i].offset).get_double();
            const double quantize = model_.vars.at(names[i].quantize).get_double();
            // An existing picture is reused so that its storage can be written again. One that was
            // reset earlier is created anew.
            if (!picture) picture.emplace();
            get_lfo_preview_wave(*shapes[i], lfo_preview_points, phase, zoom[i], true, quantize,
                                 *picture);
        }
        push_lfo3_history();
        frame.lfo3_history_moved = true;
    } catch (...) {
        // `i` is declared outside the try block so that it still names the LFO that failed.
        // Pictures finished before it are kept, and it and any after it are cleared.
        for (; i < 2; ++i) frame.lfo_previews[i].reset();
    }
}

void DisplayTick::overrides(TickFrame& frame, const std::array<double, 3>& mods,
                            std::vector<std::pair<std::string, double>>& sums) {
    static constexpr const char* target_vars[3] = {"lfo_target", "lfo2_target", "lfo3_target"};
    for (int i = 0; i < 3; ++i) {
        const Parameter* target = model_.vars.find(target_vars[i]);
        const std::string name = target ? target->get_string() : "None";
        if (name != "None") add_to(sums, name, mods[i]);
    }
    bool linked = false;
    try {
        linked = model_.vars.at("delay_link").get_bool();
    } catch (...) {
    }
    if (linked) {
        // Linked delay times move together: either target moves both pointers.
        const double m = sum_for(sums, "Delay Time 1") + sum_for(sums, "Delay Time 2");
        if (m != 0.0) {
            for (const char* name : {"Delay Time 1", "Delay Time 2"}) {
                // Adding 0 creates the entry if no LFO aims at this name, so the loop below finds
                // one to set.
                add_to(sums, name, 0.0);
                for (auto& [target, sum] : sums)
                    if (target == name) sum = m;
            }
        }
    }
    // The parameters themselves are not changed: the moved positions go into the frame alone.
    // Targets without a parameter or without a control range are skipped.
    for (const auto& [name, m] : sums) {
        const auto var = model_.target_to_var.find(name);
        if (var == model_.target_to_var.end()) continue;
        const std::optional<ControlRange> range = controls_ ? controls_(var->second) : std::nullopt;
        if (!range) continue;
        try {
            const double base = model_.vars.at(var->second).get_double();
            frame.overrides.emplace_back(var->second,
                                         modulated_control_value(name, base, m, *range));
        } catch (...) {
            // a base that reads as no number shows no modulation
        }
    }
}

void DisplayTick::oscillator_previews(TickFrame& frame,
                                      const std::vector<std::pair<std::string, double>>& sums) {
    struct Names {
        const char* phase;
        const char* freq;
        const char* morph;
        const char* bank;
        const char* fold;
        const char* shape_target;
        const char* fold_target;
    };
    static constexpr Names names[3] = {{"osc1", "osc1_freq_hz", "osc1_wave_morph", "osc1_wave_bank",
                                        "osc1_fold", "Osc1 Shape", "Osc1 Fold"},
                                       {"osc2", "osc2_freq_hz", "osc2_wave_morph", "osc2_wave_bank",
                                        "osc2_fold", "Osc2 Shape", "Osc2 Fold"},
                                       {"osc3", "osc3_freq_hz", "osc3_wave_morph", "osc3_wave_bank",
                                        "osc3_fold", "Osc3 Shape", "Osc3 Fold"}};
    for (int i = 0; i < 3; ++i) {
        const Names& n = names[i];
        auto& picture = frame.osc_previews[i];
        try {
            const double c = oscillator_preview_cycles(model_.vars.at(n.freq).get_double());
            const auto it = model_.display.phases.find(std::string_view(n.phase));
            if (it == model_.display.phases.end()) {  // no preview phase: no picture
                picture.reset();
                continue;
            }
            double& phase = it->second;
            phase = floor_mod1(phase + 0.05 * c);  // a twentieth of the width per tick
            // The modulation factors for shape and fold match those in modulated_control_value, so
            // picture and knob move together. The shape is limited before the bank offset is
            // added, so modulation cannot push it past the end of its bank.
            const double shape = std::clamp(
                model_.vars.at(n.morph).get_double() + 3.0 * sum_for(sums, n.shape_target), 0.0,
                3.0);
            const double offset = preview_bank_offset(model_.vars.at(n.bank).get_string());
            const double fold = std::clamp(
                model_.vars.at(n.fold).get_double() + sum_for(sums, n.fold_target), 0.0, 1.0);
            if (!picture) picture.emplace();
            get_preview_wave(shape + offset, osc_preview_points, phase, c, fold, *picture);
        } catch (...) {
            picture.reset();
        }
    }
}

// Starts from an empty frame, so the pictures' storage is not reused. A caller that ticks
// repeatedly can keep one frame and use the other overload.
TickFrame DisplayTick::run(const TickInputs& in) {
    TickFrame frame;
    run(in, frame);
    return frame;
}

void DisplayTick::run(const TickInputs& in, TickFrame& frame) {
    // The pictures keep their storage from tick to tick; everything else starts afresh.
    frame.drawn = false;
    frame.lfo3_history_moved = false;
    frame.overrides.clear();
    frame.gr_height.reset();
    frame.meters.reset();
    // Leaving here keeps last_viz_time and the phases as they were. Pictures from an earlier tick
    // also stay in the frame, and `drawn` being false marks that nothing new was worked out.
    if (in.loading || !in.playing) return;
    frame.drawn = true;
    DisplayState& d = model_.display;

    // After a pause the difference can be long, and the limit of 0.1 s keeps the displays from
    // jumping. A clock that went back gives 0.
    const double dt = std::clamp(in.now_s - d.last_viz_time, 0.0, max_step_s);
    d.last_viz_time = in.now_s;
    advance_phases(in.engine, dt);

    const std::array<std::optional<double>, 2> shapes = {lfo_shape_position(1),
                                                         lfo_shape_position(2)};
    const std::array<double, 3> mods = {
        get_mod_val(1, "lfo1", "lfo_depth", "lfo_shape", "lfo1_shape_bank"),
        get_mod_val(2, "lfo2", "lfo2_depth", "lfo2_shape", "lfo2_shape_bank"),
        get_mod_val(3, "lfo3", "lfo3_depth", {}, {}, "lfo3_tension")};

    lfo_previews(frame, shapes);
    sums_.clear();
    overrides(frame, mods, sums_);
    oscillator_previews(frame, sums_);
    // The history advances twice per tick, so its 200 places span the last 4 s.
    push_lfo3_history();
    frame.lfo3_history_moved = true;

    frame.gr_height = gr_bar_height(in.engine.current_gr);

    // A canvas under 10 pixels high is too small to draw on, so the bars are worked out for 40,
    // the height the meter canvas is built with.
    const int h = in.meter_canvas_height < 10 ? 40 : in.meter_canvas_height;
    std::array<MeterBar, 2> bars;
    const double peaks[2] = {in.peak_l, in.peak_r};
    const double left_x[2] = {1.0, 9.0};
    for (int i = 0; i < 2; ++i) {
        MeterBar& b = bars[i];
        b.height = level_bar_height(peaks[i], h);
        b.x0 = left_x[i];
        b.x1 = left_x[i] + 6.0;
        // y grows downward, so a bar hangs from the bottom edge: with h = 80 and a peak of 0.25
        // the height is 40, and the bar runs from y = 40 to 80.
        b.y0 = h - b.height;
        b.y1 = h;
        b.color = level_bar_color(b.height, h);
    }
    frame.meters = bars;
}

}  // namespace zarvo
