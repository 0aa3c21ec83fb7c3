// The handlers that carry parameter values into the sound engine, converting where the
// dashboard's terms differ from the engine's (wave banks, LFO shape banks, target names, loop
// lengths). Controls call a handler after writing their parameter; apply_initial_settings pushes
// the whole set at start-up and after every preset load.
//
// No widgets here: what a handler does to the dashboard itself (show the Feedback knob, redraw
// the algorithm diagram, change a knob's range) and the keyboard's scale table go through hooks
// that the dashboard fills. Empty hooks are skipped, so the offline renderer and tests run the
// very same handlers without any window.
//
// Threading: every operation runs on the user-interface thread. Engine writes take the
// synthesizer's mutex (its public operations take it themselves); parameters are never written
// while it is held, since parameter listeners may call back into the engine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chain/poly_fm_synth.h"
#include "params/parameter_model.h"

namespace zarvo {

// Engine morph offset of an oscillator wave bank: "Classic" 0, "Pulse" 3, "Rectify" 6,
// "Irregular" 9; any other text 0.
double wave_bank_offset(std::string_view bank);
// Engine morph value for a bank and a position within it. "Irregular" at 0 or below gives
// 9.0001, so the shape sits just inside that bank rather than on the edge shared with "Rectify".
double wave_morph_value(std::string_view bank, double position);
// Engine LFO shape value for a shape bank and a position 0..2 within it: "Classic" s,
// "Pulse+Rectify" 2s + 2, anything else ("Irregular") s + 6.
double lfo_shape_value(std::string_view bank, double position);
// Step count of the LFO 3 loop: loop length × rate rounded to nearest (halves to even), and at
// least one. Throws std::domain_error when the product is not a finite count.
long long lfo3_loop_steps_for(double loop_len_s, double rate_hz);
// Algorithms that use operator feedback and so show the Feedback knob: 4, 5, 6, 15.
bool algorithm_shows_feedback(long long algorithm);

class ParameterBinding {
  public:
    // Registers the arpeggiator's two write listeners (arp_mode, arp_oct → update_arp); they are
    // removed again when the binding goes. The dashboard must not add them a second time.
    ParameterBinding(ParameterModel& model, PolyFMSynth& synth);
    ~ParameterBinding();
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    ParameterModel& model;
    PolyFMSynth& synth;

    // Set by the preset transition while it writes parameters: the guarded handlers then do
    // nothing. `loading` is kept here for the keyboard side and the animation tick; no handler
    // looks at it. Plain flags: every reader (keys, MIDI notes queued over from the MIDI thread,
    // the tick, the transition's timer) runs on the user-interface thread.
    bool block_updates = false;
    bool loading = false;

    // Hooks into the dashboard. All optional.
    std::function<void(bool shown)>
        show_feedback_knob;                        // Feedback knob at the end of its row, or hidden
    std::function<void(int algorithm)> draw_algo;  // redraw the algorithm diagram
    // Select entry n of the algorithm list if it is not selected already (n is 0..15).
    std::function<void(int algorithm)> select_algorithm_entry;
    // New range of an LFO Rate knob, then redraw it. LFO 2's minimum is always 0.01.
    std::function<void(double min_hz, double max_hz)> set_lfo1_rate_range;
    std::function<void(double min_hz, double max_hz)> set_lfo2_rate_range;
    // The keyboard's scale table: take key, scale and octave from the parameters and rebuild it.
    std::function<void()> update_music_scale;
    // One console line (no line break). Prints to standard output unless replaced.
    std::function<void(const std::string& line)> console_line;

    // Start-up and the end of a preset load: every handler in a fixed order, then the filter,
    // compressor, arpeggiator and glide, so the engine plays what the controls show. The tuning
    // (fine, fixed mode, frequencies) is not carried: it reaches the engine with its own handler.
    void apply_initial_settings();

    // Handlers. Unless noted they are guarded by block_updates.
    void update_vol();
    void update_mix();
    void update_fm();
    void update_feedback();
    void update_ratio();  // ratio and sync switch
    // selected_index: the algorithm list's selection when the list calls; nullopt otherwise.
    void update_algorithm(std::optional<int> selected_index = std::nullopt);
    void update_filter();
    void update_filter_res();
    void update_filter_order();
    void update_osc1();
    void update_osc2();
    void update_osc3();
    void update_wave_morph(std::string_view prefix);  // "osc1", "osc2" or "osc3"
    void update_wave_bank(std::string_view prefix);
    void update_tuning();
    void update_adsr();
    void update_delay();
    void sync_delay_times(int source);  // 0 Link switch, 1 Time 1 knob, 2 Time 2 knob
    void update_compressor();           // not guarded
    void update_arp();
    void update_lfo();
    void update_lfo2();
    void update_lfo3();
    void update_lfo3_loop_len();
    void on_lfo3_loop_toggle();
    void toggle_lfo_range();   // not guarded (the knob range and clamp); the update_lfo it calls is
    void toggle_lfo2_range();  // not guarded; likewise update_lfo2

  private:
    Parameter& param(std::string_view name) { return model.vars.at(name); }
    // A value that is not finite throws ParamReadError: the engine keeps what it has, and the
    // handler reports it as it reports any value it cannot read.
    double real(std::string_view name);
    long long integer(std::string_view name) { return param(name).get_int(); }
    bool flag(std::string_view name) { return param(name).get_bool(); }
    std::string text(std::string_view name) { return param(name).get_string(); }

    void print(const std::string& line);
    // Runs body; an exception becomes one console line "<prefix><what>" and the rest of the
    // body is skipped (engine fields already written stay written).
    template <typename Body>
    void reported(const char* prefix, Body&& body);
    // Runs body; an exception is dropped without a word.
    template <typename Body>
    void silent(Body&& body);

    struct LfoNames;
    void update_lfo_common(const LfoNames& names);
    void update_osc(int n);
    void toggle_rate_range(bool lfo1);
    void set_glide_from_parameter();

    Parameter::ListenerId arp_mode_listener_ = 0;
    Parameter::ListenerId arp_oct_listener_ = 0;
};

}  // namespace zarvo
