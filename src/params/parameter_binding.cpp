/*
 * Turns stored parameter values into engine state. A typical handler returns at once while
 * block_updates is set, reads its parameters through real, integer, flag or text, and then writes
 * the synthesizer under its mutex, through one of its own operations or through a VoiceWriteBatch.
 * A failed read throws, and the reported or silent wrapper around the handler's body ends the
 * exception there, so one bad value costs one handler and not the whole pass. Some handlers also
 * write parameters back, such as a clamped rate or a computed step count; that runs the listeners
 * synchronously before the handler goes on.
 */
#include "params/parameter_binding.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "engine/algorithm_table.h"
#include "engine/engine_random.h"
#include "engine/voice_fields.h"
#include "params/voice_write_batch.h"

namespace zarvo {

namespace {

struct BankOffset {
    std::string_view bank;
    double offset;
};
// Offsets step by 3, so position 1.5 in "Pulse" becomes 4.5 on the engine's single morph scale.
// The names must match the stored bank text exactly, including case.
constexpr BankOffset WAVE_BANK_OFFSETS[] = {
    {"Classic", 0.0}, {"Pulse", 3.0}, {"Rectify", 6.0}, {"Irregular", 9.0}};

// Just inside the "Irregular" bank: its position 0 would otherwise be the end of "Rectify".
constexpr double IRREGULAR_FLOOR = 9.0001;

// Both bounds are inclusive and are used by the clamp in update_arp.
constexpr int ARP_OCTAVES_MIN = 1, ARP_OCTAVES_MAX = 5;  // the octave list's choices
constexpr long long LFO3_SEED_MAX = 99999;

// Console prefix for a handler whose failures have no line of their own: the kind of report a
// toolkit gives for a callback that threw.
std::string callback_report(const char* handler) {
    return std::string("Exception in callback ") + handler + ": ";
}

}  // namespace

double wave_bank_offset(std::string_view bank) {
    for (const auto& entry : WAVE_BANK_OFFSETS) {
        if (entry.bank == bank) return entry.offset;
    }
    // An unknown name lands on the same offset as "Classic", so a misspelt bank gives no error.
    return 0.0;
}

double wave_morph_value(std::string_view bank, double position) {
    // Only positions at or below 0 are replaced: "Irregular" at 0.5 takes the normal path and
    // gives 9.5.
    if (bank == "Irregular" && position <= 0.0) return IRREGULAR_FLOOR;
    return position + wave_bank_offset(bank);
}

// With positions 0..2 the three banks join end to end: "Classic" covers 0..2, "Pulse+Rectify" is
// stretched to 2..6 (position 1.5 gives 5), and the rest covers 6..8.
double lfo_shape_value(std::string_view bank, double position) {
    if (bank == "Classic") return position;
    if (bank == "Pulse+Rectify") return 2.0 * position + 2.0;
    return position + 6.0;
}

long long lfo3_loop_steps_for(double loop_len_s, double rate_hz) {
    const double product = loop_len_s * rate_hz;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const int old_mode = std::fegetround();
    // The rounding mode is state of the whole thread, so it is set just for this one call and put
    // back before anything can throw.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(product);
    std::fesetround(old_mode);
    // This has to come before the cast: converting NaN, an infinity or a value outside long long
    // is undefined. The limit 9.2e18 lies just under 2^63, about 9.223e18.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) {
        throw std::domain_error("loop length × rate is not a step count");
    }
    return std::max(1LL, static_cast<long long>(rounded));
}

bool algorithm_shows_feedback(long long algorithm) {
    // The range test comes first because && stops there, so a negative or too large number never
    // indexes the table.
    return algorithm >= 0 && algorithm < NUM_ALGORITHMS &&
           has_feedback(kAlgorithms[static_cast<std::size_t>(algorithm)]);
}

ParameterBinding::ParameterBinding(ParameterModel& model_, PolyFMSynth& synth_)
    : model(model_), synth(synth_) {
    // The listeners capture this, so the binding must stay at its address and remove them before
    // it dies. update_arp reports its own failures, so a bad arpeggiator value does not throw back
    // into the code that wrote the parameter.
    arp_mode_listener_ = param("arp_mode").add_listener([this] { update_arp(); });
    arp_oct_listener_ = param("arp_oct").add_listener([this] { update_arp(); });
}

// Looks both parameters up in the model again, so the model must outlive the binding.
ParameterBinding::~ParameterBinding() {
    param("arp_mode").remove_listener(arp_mode_listener_);
    param("arp_oct").remove_listener(arp_oct_listener_);
}

double ParameterBinding::real(std::string_view name) {
    const Parameter& p = param(name);
    const double value = p.get_double();
    // get_double can return NaN or an infinity without throwing, so the check is made here, before
    // such a value can reach the engine.
    if (!std::isfinite(value)) {
        throw ParamReadError("expected a finite number for " + p.name() + " but got " +
                             value_to_text(ParamValue{value}));
    }
    return value;
}

void ParameterBinding::print(const std::string& line) {
    if (console_line) {
        console_line(line);
    } else {
        std::cout << line << std::endl;
    }
}

template <typename Body>
void ParameterBinding::reported(const char* prefix, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception end here. When handlers are nested, the
        // inner one prints its line and returns normally, so the outer one carries on.
        print(prefix + std::string(e.what()));
    }
}

template <typename Body>
void ParameterBinding::silent(Body&& body) {
    try {
        body();
    } catch (const std::exception&) {
    }
}

// Call this with block_updates off; otherwise the guarded handlers return at once and only the
// scale hook, the compressor and the glide take effect. Most steps catch their own errors, so an
// unreadable value in one does not keep the later ones from running.
void ParameterBinding::apply_initial_settings() {
    update_vol();
    update_mix();
    update_fm();
    update_feedback();
    update_ratio();
    update_algorithm();
    update_adsr();
    update_osc1();
    update_osc2();
    update_osc3();
    update_wave_morph("osc1");
    update_wave_morph("osc2");
    update_wave_morph("osc3");
    update_delay();
    if (update_music_scale) update_music_scale();
    update_lfo();
    update_lfo2();
    update_lfo3();
    // The rest of what the controls show, so a fresh start and a loaded preset sound as shown.
    update_filter();
    update_filter_res();
    update_filter_order();
    update_compressor();
    update_arp();
    set_glide_from_parameter();
}

void ParameterBinding::update_vol() {
    if (block_updates) return;
    // The temporary string lives until the whole reported call has ended, so the pointer from
    // c_str stays valid while the body runs.
    reported(callback_report("update_vol").c_str(), [&] {
        // Read before the lock is taken, so a failed read leaves the volume alone and never holds
        // the mutex.
        const double vol = real("vol");
        std::lock_guard lock(synth.mutex);
        synth.master_volume = vol;
    });
}

void ParameterBinding::update_mix() {
    if (block_updates) return;
    reported(callback_report("update_mix").c_str(),
             [&] { synth.update_all_voices(&FMSynth::mix_level, real("mix")); });
}

void ParameterBinding::update_fm() {
    if (block_updates) return;
    reported(callback_report("update_fm").c_str(),
             [&] { synth.update_all_voices(&FMSynth::fm_amount, real("fm")); });
}

void ParameterBinding::update_feedback() {
    if (block_updates) return;
    reported(callback_report("update_feedback").c_str(),
             [&] { synth.update_all_voices(&FMSynth::feedback_amount, real("feedback")); });
}

void ParameterBinding::update_ratio() {
    if (block_updates) return;
    reported(callback_report("update_ratio").c_str(), [&] {
        // Both values are read before any voice is touched, so a bad one changes no voice. Each
        // voice recalculates its frequencies only after both of its fields are set.
        const double ratio = real("ratio");
        const bool sync = flag("sync");
        std::lock_guard lock(synth.mutex);
        for (FMSynth& voice : synth.voices) {
            voice.hard_sync_ratio = ratio;
            voice.hard_sync_enabled = sync;
            voice.recalc_frequencies();
        }
    });
}

void ParameterBinding::update_algorithm(std::optional<int> selected_index) {
    if (block_updates) return;
    reported("Algorithm Update Error: ", [&] {
        // A negative selection, as a list gives when nothing is selected, writes nothing; the
        // handler then continues with the stored number.
        if (selected_index && *selected_index >= 0) param("algorithm").set(*selected_index);
        const long long n = integer("algorithm");
        synth.update_all_voices(&FMSynth::algorithm, static_cast<double>(n));
        if (show_feedback_knob) show_feedback_knob(algorithm_shows_feedback(n));
        // The clamp keeps the narrowing to int in range. The diagram hook may still receive a
        // number outside the table, such as 20, while the list hook below does not.
        if (draw_algo) draw_algo(static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)));
        // The list entry is selected only when the call did not come from the list, so a user's
        // selection is not sent back to the list that made it.
        if (!selected_index && n >= 0 && n < NUM_ALGORITHMS && select_algorithm_entry) {
            select_algorithm_entry(static_cast<int>(n));
        }
    });
}

void ParameterBinding::update_filter() {
    if (block_updates) return;
    reported(callback_report("update_filter").c_str(),
             [&] { synth.set_filter(real("main_filter")); });
}

void ParameterBinding::update_filter_res() {
    if (block_updates) return;
    reported(callback_report("update_filter_res").c_str(),
             [&] { synth.set_filter_resonance(real("filter_res")); });
}

void ParameterBinding::update_filter_order() {
    if (block_updates) return;
    // The order is read as an integer, so a stored 2.7 becomes 2. An unreadable one leaves the
    // filter as it was, with no console line.
    silent([&] { synth.set_filter_order(static_cast<double>(integer("filter_order"))); });
}

void ParameterBinding::update_osc(int n) {
    if (block_updates) return;
    const std::string p = "osc" + std::to_string(n) + "_";
    const std::string prefix = "Error updating Osc " + std::to_string(n) + ": ";
    // n runs from 1 to 3 while the table starts at 0.
    const OperatorFields& op = kOperatorFields[n - 1];
    reported(prefix.c_str(), [&] {
        VoiceWriteBatch batch(synth);
        batch.set(op.amplitude, real(p + "amp"));
        batch.set(op.pan, real(p + "pan"));
        batch.set(op.fold, real(p + "fold"));
    });
}

void ParameterBinding::update_osc1() {
    update_osc(1);
}
void ParameterBinding::update_osc2() {
    update_osc(2);
}
void ParameterBinding::update_osc3() {
    update_osc(3);
}

void ParameterBinding::update_wave_morph(std::string_view prefix) {
    if (block_updates) return;
    // This check also protects the table lookup below, which takes its index from the fourth
    // character: "osc2" gives '2' - '1' = 1.
    if (prefix != "osc1" && prefix != "osc2" && prefix != "osc3") return;
    const std::string p(prefix);
    double position = 0.0;
    try {
        position = real(p + "_wave_morph");
    } catch (const ParamReadError&) {
        return;  // a position that reads as no number changes nothing
    }
    // The bank is looked up with find, not at, because it may be absent from the model; "Classic"
    // then leaves the position unshifted.
    const Parameter* bank_param = model.vars.find(p + "_wave_bank");
    const std::string bank = bank_param ? bank_param->get_string() : "Classic";
    const OperatorFields& op = kOperatorFields[prefix[3] - '1'];
    synth.update_all_voices(op.wave_morph, wave_morph_value(bank, position));
}

// Does the same work as update_wave_morph but prints exceptions that escape it. An unreadable
// position stays silent here too, since it is caught inside.
void ParameterBinding::update_wave_bank(std::string_view prefix) {
    if (block_updates) return;
    reported("Wave bank update error: ", [&] { update_wave_morph(prefix); });
}

void ParameterBinding::update_tuning() {
    if (block_updates) return;
    reported("Error updating tuning: ", [&] {
        VoiceWriteBatch batch(synth);
        for (int i = 0; i < kNumOperators; ++i) {
            const OperatorFields& op = kOperatorFields[i];
            const std::string s = "osc" + std::to_string(i + 1) + "_";
            // The batch takes numbers, so the integer cents are widened and the switch becomes 1.0
            // or 0.0. Cents are truncated toward zero: -7.9 is carried as -7.
            batch.set(op.cents, static_cast<double>(integer(s + "fine")));
            batch.set(op.fixed_mode, flag(s + "fixed") ? 1.0 : 0.0);
            batch.set(op.fixed_freq, real(s + "freq_hz"));
        }
        // Requested once, after the loop has set the fields of all operators.
        batch.retune_after();
    });
}

void ParameterBinding::update_adsr() {
    if (block_updates) return;
    reported(callback_report("update_adsr").c_str(), [&] {
        struct Times {
            double atk, dec, sus, rel;
        };
        auto read = [&](const std::string& p) {
            return Times{real(p + "atk"), real(p + "dec"), real(p + "sus"), real(p + "rel")};
        };
        // All sixteen times and levels are read before the lock. One unreadable value therefore
        // leaves every envelope as it was, instead of some voices new and some old.
        const Times master = read("mst_");
        const Times osc[3] = {read("osc1_"), read("osc2_"), read("osc3_")};
        std::lock_guard lock(synth.mutex);
        for (FMSynth& voice : synth.voices) {
            voice.set_master_envelope(master.atk, master.dec, master.sus, master.rel);
            ADSREnvelope* envs[3] = {&voice.osc1_adsr, &voice.osc2_adsr, &voice.osc3_adsr};
            for (int i = 0; i < 3; ++i) {
                envs[i]->attack = osc[i].atk;
                envs[i]->decay = osc[i].dec;
                envs[i]->sustain = osc[i].sus;
                envs[i]->release = osc[i].rel;
            }
        }
    });
}

void ParameterBinding::update_delay() {
    if (block_updates) return;
    // Fields are assigned as they are read, so if delay_feedback fails, the two times are already
    // new while feedback, mix and both switches keep their old values.
    silent([&] {
        std::lock_guard lock(synth.mutex);  // reads below write no parameter: safe under the lock
        StereoDelay& d = synth.delay;
        d.time1_ms = real("delay_time1");
        d.time2_ms = real("delay_time2");
        d.feedback = real("delay_feedback");
        d.mix = real("delay_mix");
        d.linked = flag("delay_link");
        d.ping_pong = flag("delay_pingpong");
    });
}

// With Link on, Time 1 at 300 and Time 2 at 450, source 0 or 1 makes both 300 and source 2 makes
// both 450. With Link off neither time is copied.
void ParameterBinding::sync_delay_times(int source) {
    if (block_updates) return;
    silent([&] {
        if (!flag("delay_link")) return;
        if (source == 1 || source == 0) {
            param("delay_time2").set(real("delay_time1"));
        } else if (source == 2) {
            param("delay_time1").set(real("delay_time2"));
        }
    });
    // Outside the silent body, so the delay is updated even when Link is off or the copy failed.
    // It must follow the copy to pick up the new time.
    update_delay();
}

void ParameterBinding::update_compressor() {
    reported(callback_report("update_compressor").c_str(), [&] {
        std::lock_guard lock(synth.mutex);
        Compressor& c = synth.compressor;
        c.threshold = real("comp_thresh");
        c.ratio = real("comp_ratio");
        c.attack = real("comp_attack");
        c.release = real("comp_release");
        c.makeup = real("comp_makeup");
        c.auto_makeup = flag("comp_auto");
    });
}

void ParameterBinding::update_arp() {
    if (block_updates) return;
    reported("Arp Update Error: ", [&] {
        // Done before the lock because this operation takes the mutex itself. It also comes before
        // the other reads, so a bad rate still lets the arpeggiator be switched on or off.
        synth.set_arpeggiator_enabled(flag("arp_on"));
        const double rate = real("arp_rate");
        const std::string mode = text("arp_mode");
        // The octave list offers 1..5; a hand-edited preset outside that range would silence
        // the arpeggio (0) or build a pattern of millions of notes.
        const int octaves = static_cast<int>(
            std::clamp<long long>(integer("arp_oct"), ARP_OCTAVES_MIN, ARP_OCTAVES_MAX));
        std::lock_guard lock(synth.mutex);
        Arpeggiator& arp = synth.arpeggiator;
        arp.rate_hz = rate;
        arp.mode = mode;
        arp.octave_range = octaves;
        // Must come last, since the pattern is rebuilt from the mode and octave range just stored.
        arp.update_pattern();
    });
}

// The parameters and voice fields of LFO 1 and LFO 2, which differ only in their names.
struct ParameterBinding::LfoNames {
    const char* error_prefix;
    const char* target_param;
    const char* freq_param;
    const char* depth_param;
    const char* retrig_param;
    const char* start_phase_param;
    const char* shape_param;
    const char* shape_bank_param;
    const char* quantize_param;
    int lfo;  // 0 or 1: which LFO's voice fields
};

namespace {
constexpr double LFO_START_PHASE_MAX = 0.95;  // cycles
}

// Shared body of update_lfo and update_lfo2, which check block_updates before calling it. A
// missing shape bank parameter counts as "Classic" and a missing quantize parameter as 0.
void ParameterBinding::update_lfo_common(const LfoNames& n) {
    const LfoFields& lfo = kLfoFields[n.lfo];
    reported(n.error_prefix, [&] {
        VoiceWriteBatch batch(synth);
        batch.set(lfo.target, model.target_number(text(n.target_param)));
        batch.set(lfo.frequency, real(n.freq_param));
        batch.set(lfo.depth, real(n.depth_param));
        batch.set(lfo.retrig, flag(n.retrig_param) ? 1.0 : 0.0);

        // Read as stored: a NaN start phase means 0, an infinite one the nearest end.
        double phase = param(n.start_phase_param).get_double();
        // NaN needs its own test because std::clamp would pass it through. A phase of 1.2 becomes
        // 0.95 and -1 becomes 0.
        phase = std::isnan(phase) ? 0.0 : std::clamp(phase, 0.0, LFO_START_PHASE_MAX);
        // This write notifies listeners even when the number is unchanged, so a listener on this
        // parameter that called the same handler would recurse without end.
        param(n.start_phase_param).set(phase);  // the knob shows the value actually used
        batch.set(lfo.start_phase, phase);

        const Parameter* bank_param = model.vars.find(n.shape_bank_param);
        const std::string bank = bank_param ? bank_param->get_string() : "Classic";
        batch.set(lfo.shape, lfo_shape_value(bank, real(n.shape_param)));

        const Parameter* quantize = model.vars.find(n.quantize_param);
        batch.set(lfo.quantize, quantize ? quantize->get_double() : 0.0);
    });
}

void ParameterBinding::update_lfo() {
    if (block_updates) return;
    // The values fill LfoNames by position, so their order must follow the struct. LFO 1's shape
    // bank parameter is spelled "lfo1_", unlike its other names.
    static constexpr LfoNames names = {
        "LFO Update Error: ", "lfo_target", "lfo_freq",        "lfo_depth",    "lfo_retrig",
        "lfo_start_phase",    "lfo_shape",  "lfo1_shape_bank", "lfo_quantize", 0};
    update_lfo_common(names);
}

void ParameterBinding::update_lfo2() {
    if (block_updates) return;
    static constexpr LfoNames names = {
        "LFO 2 Update Error: ", "lfo2_target", "lfo2_freq",       "lfo2_depth",    "lfo2_retrig",
        "lfo2_start_phase",     "lfo2_shape",  "lfo2_shape_bank", "lfo2_quantize", 1};
    update_lfo_common(names);
}

void ParameterBinding::update_lfo3() {
    if (block_updates) return;
    reported("LFO 3 Update Error: ", [&] {
        VoiceWriteBatch batch(synth);
        batch.set(&FMSynth::lfo3_target, model.target_number(text("lfo3_target")));
        batch.set(&FMSynth::lfo3_frequency, real("lfo3_freq"));
        batch.set(&FMSynth::lfo3_depth, real("lfo3_depth"));
        batch.set(&FMSynth::lfo3_tension, real("lfo3_tension"));
        batch.set(&FMSynth::lfo3_loop_enabled, flag("lfo3_loop") ? 1.0 : 0.0);
        batch.set(&FMSynth::lfo3_loop_steps, static_cast<double>(integer("lfo3_loop_steps")));
        batch.set(&FMSynth::lfo3_unipolar, flag("lfo3_unipolar") ? 1.0 : 0.0);
    });
}

void ParameterBinding::update_lfo3_loop_len() {
    if (block_updates) return;
    reported(callback_report("update_lfo3_loop_len").c_str(), [&] {
        // If the product is no valid step count, the exception leaves the stored steps unchanged
        // and skips update_lfo3. Otherwise the steps must be written first, because update_lfo3
        // reads them back from the parameter.
        param("lfo3_loop_steps").set(lfo3_loop_steps_for(real("lfo3_loop_len"), real("lfo3_freq")));
        update_lfo3();
    });
}

void ParameterBinding::on_lfo3_loop_toggle() {
    if (block_updates) return;
    reported(callback_report("on_lfo3_loop_toggle").c_str(), [&] {
        if (flag("lfo3_loop")) {
            // Runs before the lock is taken because it writes a parameter, and listeners may call
            // back into the engine. If it fails it prints its own line, and a new seed is still
            // drawn.
            update_lfo3_loop_len();
            // A new seed at every switching-on: each time a new repeated sequence. The engine's
            // random source is the synthesizer's, so it is drawn under the same hold.
            std::lock_guard lock(synth.mutex);
            synth._update_all_voices(&FMSynth::lfo3_loop_seed,
                                     static_cast<double>(engine_random_int(0, LFO3_SEED_MAX)));
        }
        // Runs for both switch positions, so switching off reaches the engine too. The lock's
        // scope has ended by here.
        update_lfo3();
    });
}

void ParameterBinding::toggle_rate_range(bool lfo1) {
    // LFO 1 "Ultra Low": 0..1 Hz instead of 0.1..20 Hz. LFO 2 "Low": up to 20 Hz instead of 200.
    const char* freq = lfo1 ? "lfo_freq" : "lfo2_freq";
    const double low_max = lfo1 ? 1.0 : 20.0;
    reported(callback_report(lfo1 ? "toggle_lfo_range" : "toggle_lfo2_range").c_str(), [&] {
        const bool low = flag(lfo1 ? "lfo1_ultra_low" : "lfo2_low_mode");
        // Ultra Low with a rate of 5 Hz writes 1.0; a rate of 0.4 is left alone. Switching back to
        // the wide range does not bring the earlier 5 Hz back.
        if (low && real(freq) > low_max) param(freq).set(low_max);
        // After the clamp, so the knob redraws once in its new range with its final value.
        const double min_hz = lfo1 ? (low ? 0.0 : 0.1) : 0.01;
        const double max_hz = low ? low_max : (lfo1 ? 20.0 : 200.0);
        auto& set_range = lfo1 ? set_lfo1_rate_range : set_lfo2_rate_range;
        if (set_range) set_range(min_hz, max_hz);
        if (lfo1) {
            // Called after the clamp so that the engine gets the limited rate.
            update_lfo();
        } else {
            update_lfo2();
        }
    });
}

void ParameterBinding::toggle_lfo_range() {
    toggle_rate_range(true);
}
void ParameterBinding::toggle_lfo2_range() {
    toggle_rate_range(false);
}

void ParameterBinding::set_glide_from_parameter() {
    // Has no block_updates check, and an unreadable glide time keeps the engine's present one.
    silent([&] { synth.set_glide_time(real("legato_glide")); });
}

}  // namespace zarvo
