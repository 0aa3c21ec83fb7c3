// The sound parameters of the plugin as plain numbers: one per sound control of the dashboard
// (sound_controls(), in its order), then the few values the handlers read that no control edits
// (the oscillators' fixed-frequency switches, the LFO 3 loop's step count). A changed number
// reaches the engine through the dashboard's handler for it (ParameterBinding), with the same
// rules and the same resulting engine state, but as plain field writes: nothing here allocates,
// locks, throws or prints, so the audio thread runs it.
//
// Threads: set_control and _apply run on the audio thread (the caller holds the synthesizer's
// mutex for _apply); snapshot may run on any thread at the same time; the rest runs only while
// the audio thread is not running the plugin (instantiation, activation, state restore).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "params/parameter_set.h"
#include "params/sound_controls.h"

namespace zarvo {

// The engine's state that no parameter holds, carried with the parameters so a saved session
// comes back sounding the same.
struct EngineExtras {
    // Whether the tuning handler has run: until it does (the first Fine or Freq change), the
    // voices keep the engine's own tuning, the oscillators following the played note, as the
    // dashboard has it after a start or a preset load.
    bool tuning_applied = false;
    long long lfo3_loop_seed = 0;  // the LFO 3 loop's sequence, drawn when the loop switches on
};

class LiveParameters {
  public:
    // The fresh-start values; `extras` as a fresh engine has them.
    explicit LiveParameters(const EngineExtras& extras);
    ~LiveParameters();
    LiveParameters(const LiveParameters&) = delete;
    LiveParameters& operator=(const LiveParameters&) = delete;

    std::size_t control_count() const { return controls_.size(); }
    const SoundControl& control(std::size_t i) const { return *controls_[i]; }
    double value(std::size_t i) const { return values_[i]; }
    const EngineExtras& extras() const { return extras_; }

    // A control's new number from outside (a host's port). A number that is not finite is
    // ignored. Others are brought into the control's range (whole numbers rounded to the nearest,
    // a toggle on above 0, a target number the catalogue lacks is "None") and the control's
    // handler falls due. A knob with a switched range takes the range its switch gives it when
    // the handlers run.
    void set_control(std::size_t i, double number);
    bool due() const { return any_due_; }
    // Runs the due handlers in a fixed order; caller holds synth.mutex.
    void _apply(PolyFMSynth& synth);

    // Between the parameter set and these numbers. read_from takes what the set holds; a text
    // that names no entry counts as the entry its handler treats it as, and a value that reads
    // as no number leaves the number as it was, as the handler leaves the engine.
    void read_from(const ParameterSet& vars);
    void set_extras(const EngineExtras& extras);
    void write_to(ParameterSet& vars) const;

    // What the numbers and extras were after the last change, readable from any thread while
    // the audio thread goes on (for saving the state).
    struct Snapshot {
        std::vector<double> values;
        EngineExtras extras;
    };
    Snapshot snapshot() const;
    // The names and values of a snapshot, as a parameter set holds them.
    std::vector<std::pair<std::string, ParamValue>> parameter_values(const Snapshot& s) const;

  private:
    enum Handler : std::uint8_t {
        vol,
        mix,
        fm,
        feedback,
        ratio,
        algorithm,
        adsr,
        osc1,
        osc2,
        osc3,
        morph1,
        morph2,
        morph3,
        link_delay,  // the Link switch: Time 1 to Time 2 while linked
        time1,       // Time 1 knob: to Time 2 while linked
        time2,       // Time 2 knob: to Time 1 while linked
        delay,
        lfo1_range,
        lfo1,
        lfo2_range,
        lfo2,
        lfo3_loop,
        lfo3_loop_len,
        lfo3,
        filter,
        filter_res,
        filter_order,
        compressor,
        arp,
        glide,
        tuning,
        handler_count
    };
    static Handler handler_of(std::string_view param);
    void run(Handler h, PolyFMSynth& synth);
    void publish();

    std::size_t index(std::string_view param) const;  // construction only
    double& v(std::size_t i) { return values_[i]; }
    const char* text_of(std::size_t i) const;  // a text choice's entry text

    // The handlers, as ParameterBinding has them (the caller holds synth.mutex).
    void update_osc(PolyFMSynth& s, int op);
    void update_wave_morph(PolyFMSynth& s, int op);
    void update_tuning(PolyFMSynth& s);
    void update_adsr(PolyFMSynth& s);
    void update_delay(PolyFMSynth& s);
    void sync_delay_times(PolyFMSynth& s, int source);
    void update_compressor(PolyFMSynth& s);
    void update_arp(PolyFMSynth& s);
    void update_lfo(PolyFMSynth& s, int lfo);
    void toggle_rate_range(PolyFMSynth& s, int lfo);
    void update_lfo3(PolyFMSynth& s);
    void update_lfo3_loop_len(PolyFMSynth& s);
    void on_lfo3_loop_toggle(PolyFMSynth& s);

    std::vector<const SoundControl*> controls_;
    std::vector<double> values_;  // controls, then the hidden values
    std::vector<Handler> handler_;
    std::vector<std::uint8_t> set_;       // set from outside since the last _apply
    std::vector<std::size_t> switch_of_;  // the switch of a knob with a switched range
    std::array<bool, handler_count> due_{};
    bool any_due_ = false;
    EngineExtras extras_;

    // Indices of the values the handlers read.
    struct Indices;
    std::unique_ptr<const Indices> at_;
    std::size_t hidden_first_ = 0;  // osc1_fixed, osc2_fixed, osc3_fixed, lfo3_loop_steps

    std::unique_ptr<std::atomic<double>[]> published_;
    std::atomic<bool> published_tuning_{false};
    std::atomic<long long> published_seed_{0};
};

}  // namespace zarvo
