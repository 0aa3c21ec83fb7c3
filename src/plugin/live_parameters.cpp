/*
 * Holds the sound controls as plain numbers and carries their changes into the synthesizer in two
 * steps. set_control() checks one number, stores it and marks the control's handler as due;
 * _apply() then runs each due handler once, however many controls share it. A handler may rewrite
 * other values, such as a linked delay time, so the values are published after the handlers have
 * run. snapshot() loads those atomic copies and not the working values. read_from() and write_to()
 * exchange the same numbers with a ParameterSet, and a few hidden parameters without a control
 * have slots behind those of the controls.
 */
#include "plugin/live_parameters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/engine_random.h"
#include "engine/voice_fields.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "params/target_catalogue.h"

namespace zarvo {

namespace {

// These have a value slot but no control. The order matters: read_from() and parameter_values()
// treat the first three as booleans and the last as a whole number.
constexpr const char* kHiddenParams[] = {"osc1_fixed", "osc2_fixed", "osc3_fixed",
                                         "lfo3_loop_steps"};
constexpr long long kLfo3SeedMax = 99999;   // a new loop's seed is drawn in 0 … this
constexpr double kLfoStartPhaseMax = 0.95;  // cycles
constexpr long long kArpOctavesMin = 1, kArpOctavesMax = 5;  // the octave list's choices

bool is_target(double number) {
    for (const TargetEntry& entry : TARGET_CATALOGUE) {
        if (entry.target == number) return true;
    }
    return false;
}

// The kind is tested first so that front() is called just for a choice, whose list must not be
// empty; the first entry decides for the whole list.
bool is_text_choice(const SoundControl& c) {
    return c.kind == ControlKind::choice && !c.choices.front().text.empty();
}
bool is_target_choice(const SoundControl& c) {
    return c.param == "lfo_target" || c.param == "lfo2_target" || c.param == "lfo3_target";
}

// The entry a text outside the list acts as, by the handler that reads it: an unknown wave bank
// has the offset of "Classic", an unknown LFO bank is "Irregular", an unknown arpeggio mode plays
// "Up" and an unknown target drives nothing.
double unknown_text_number(const SoundControl& c) {
    if (c.param == "lfo1_shape_bank" || c.param == "lfo2_shape_bank") return 2.0;
    return 0.0;
}

}  // namespace

// Slot numbers in values_, looked up by name in the constructor so that the handlers need no such
// search. The nested structs are filled by position, so their field order must match the braces
// there.
struct LiveParameters::Indices {
    std::size_t vol, mix, fm, feedback, ratio, sync, algorithm, main_filter, filter_res,
        filter_order;
    struct Osc {
        std::size_t amp, pan, fold, morph, bank, fine, freq, fixed, atk, dec, sus, rel;
    } osc[3];
    std::size_t mst_atk, mst_dec, mst_sus, mst_rel;
    struct Lfo {
        std::size_t target, freq, depth, retrig, start, shape, bank, quantize, low;
        // Highest rate while the low switch is on: 1 for the first LFO, 20 for the second.
        double low_max;
    } lfo[2];
    std::size_t lfo3_target, lfo3_freq, lfo3_depth, lfo3_tension, lfo3_loop, lfo3_loop_steps,
        lfo3_loop_len, lfo3_unipolar;
    std::size_t delay_time1, delay_time2, delay_feedback, delay_mix, delay_link, delay_pingpong;
    std::size_t arp_on, arp_rate, arp_mode, arp_oct;
    std::size_t comp_thresh, comp_ratio, comp_attack, comp_release, comp_makeup, comp_auto;
    std::size_t glide;
};

// The order of steps counts: controls_ and hidden_first_ must be set before the first index()
// call, and values_ must be full before the published copies are allocated.
LiveParameters::LiveParameters(const EngineExtras& extras) : extras_(extras) {
    for (const SoundControl& c : sound_controls()) {
        controls_.push_back(&c);
        values_.push_back(c.default_number);
        handler_.push_back(handler_of(c.param));
    }
    hidden_first_ = values_.size();
    // The slots must follow the order of kHiddenParams, since index() adds a name's position there
    // to hidden_first_.
    for (const char* name : kHiddenParams) {
        for (const ParamDefinition& def : init_parameter_definitions()) {
            if (def.name == name) values_.push_back(value_to_double(def.initial));
        }
    }
    set_.assign(controls_.size(), 0);
    // Zero merely fills the entry of a control without a switched range; _apply() tests
    // switched_range before it reads the entry.
    for (const SoundControl* c : controls_)
        switch_of_.push_back(c->switched_range ? index(c->switched_range->toggle) : 0);

    auto at = std::make_unique<Indices>();
    Indices& x = *at;
    x.vol = index("vol");
    x.mix = index("mix");
    x.fm = index("fm");
    x.feedback = index("feedback");
    x.ratio = index("ratio");
    x.sync = index("sync");
    x.algorithm = index("algorithm");
    x.main_filter = index("main_filter");
    x.filter_res = index("filter_res");
    x.filter_order = index("filter_order");
    for (int i = 0; i < 3; ++i) {
        const std::string p = "osc" + std::to_string(i + 1) + "_";
        x.osc[i] = {index(p + "amp"),        index(p + "pan"),       index(p + "fold"),
                    index(p + "wave_morph"), index(p + "wave_bank"), index(p + "fine"),
                    index(p + "freq_hz"),    index(p + "fixed"),     index(p + "atk"),
                    index(p + "dec"),        index(p + "sus"),       index(p + "rel")};
    }
    x.mst_atk = index("mst_atk");
    x.mst_dec = index("mst_dec");
    x.mst_sus = index("mst_sus");
    x.mst_rel = index("mst_rel");
    x.lfo[0] = {index("lfo_target"),      index("lfo_freq"),
                index("lfo_depth"),       index("lfo_retrig"),
                index("lfo_start_phase"), index("lfo_shape"),
                index("lfo1_shape_bank"), index("lfo_quantize"),
                index("lfo1_ultra_low"),  1.0};
    x.lfo[1] = {index("lfo2_target"),      index("lfo2_freq"),
                index("lfo2_depth"),       index("lfo2_retrig"),
                index("lfo2_start_phase"), index("lfo2_shape"),
                index("lfo2_shape_bank"),  index("lfo2_quantize"),
                index("lfo2_low_mode"),    20.0};
    x.lfo3_target = index("lfo3_target");
    x.lfo3_freq = index("lfo3_freq");
    x.lfo3_depth = index("lfo3_depth");
    x.lfo3_tension = index("lfo3_tension");
    x.lfo3_loop = index("lfo3_loop");
    x.lfo3_loop_steps = index("lfo3_loop_steps");
    x.lfo3_loop_len = index("lfo3_loop_len");
    x.lfo3_unipolar = index("lfo3_unipolar");
    x.delay_time1 = index("delay_time1");
    x.delay_time2 = index("delay_time2");
    x.delay_feedback = index("delay_feedback");
    x.delay_mix = index("delay_mix");
    x.delay_link = index("delay_link");
    x.delay_pingpong = index("delay_pingpong");
    x.arp_on = index("arp_on");
    x.arp_rate = index("arp_rate");
    x.arp_mode = index("arp_mode");
    x.arp_oct = index("arp_oct");
    x.comp_thresh = index("comp_thresh");
    x.comp_ratio = index("comp_ratio");
    x.comp_attack = index("comp_attack");
    x.comp_release = index("comp_release");
    x.comp_makeup = index("comp_makeup");
    x.comp_auto = index("comp_auto");
    x.glide = index("legato_glide");
    at_ = std::move(at);

    // Atomics cannot be moved, so the array is made once at its final size. Publishing here lets
    // snapshot() return the defaults before the first _apply().
    published_ = std::make_unique<std::atomic<double>[]>(values_.size());
    publish();
}

// Defined here because Indices is complete only in this source, and deleting the one at_ owns
// needs the full type.
LiveParameters::~LiveParameters() = default;

// A name in neither list throws, so a misspelt one stops the constructor instead of reaching a
// wrong slot.
std::size_t LiveParameters::index(std::string_view param) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i]->param == param) return i;
    }
    for (std::size_t i = 0; i < std::size(kHiddenParams); ++i) {
        if (kHiddenParams[i] == param) return hidden_first_ + i;
    }
    throw std::logic_error("no live parameter " + std::string(param));
}

// The first match wins, so special names come before general ones: delay_time1 must be met before
// the delay_ prefix and lfo3_loop before lfo3_, and osc1_atk goes to adsr because the suffix tests
// precede the osc branch.
LiveParameters::Handler LiveParameters::handler_of(std::string_view p) {
    const auto starts = [&](std::string_view prefix) {
        return p.substr(0, prefix.size()) == prefix;
    };
    const auto ends = [&](std::string_view suffix) {
        return p.size() >= suffix.size() && p.substr(p.size() - suffix.size()) == suffix;
    };
    if (p == "vol") return vol;
    if (p == "mix") return mix;
    if (p == "fm") return fm;
    if (p == "feedback") return feedback;
    if (p == "ratio" || p == "sync") return ratio;
    if (p == "algorithm") return algorithm;
    if (p == "main_filter") return filter;
    if (p == "filter_res") return filter_res;
    if (p == "filter_order") return filter_order;
    if (p == "legato_glide") return glide;
    if (p == "delay_link") return link_delay;
    if (p == "delay_time1") return time1;
    if (p == "delay_time2") return time2;
    if (starts("delay_")) return delay;
    if (starts("arp_")) return arp;
    if (starts("comp_")) return compressor;
    if (p == "lfo1_ultra_low") return lfo1_range;
    if (p == "lfo2_low_mode") return lfo2_range;
    if (p == "lfo3_loop") return lfo3_loop;
    if (p == "lfo3_loop_len") return lfo3_loop_len;
    if (starts("lfo3_")) return lfo3;
    if (starts("lfo2_")) return lfo2;
    if (starts("lfo_") || starts("lfo1_")) return lfo1;
    if (starts("mst_") || ends("_atk") || ends("_dec") || ends("_sus") || ends("_rel")) return adsr;
    if (starts("osc")) {
        // For osc2_pan this is '2' - '1' = 1, and osc1 + 1 is osc2. The osc and the morph
        // enumerators must therefore be consecutive and in operator order.
        const int op = p[3] - '1';
        if (ends("_fine") || ends("_freq_hz")) return tuning;
        if (ends("_wave_morph") || ends("_wave_bank")) return static_cast<Handler>(morph1 + op);
        return static_cast<Handler>(osc1 + op);
    }
    throw std::logic_error("no handler for " + std::string(p));
}

// Stores and marks without touching the synth; an index past the controls, a NaN or an infinity is
// dropped. Hidden parameters cannot be set here, because their slots begin where the controls end.
void LiveParameters::set_control(std::size_t i, double number) {
    if (i >= controls_.size() || !std::isfinite(number)) return;
    const SoundControl& c = *controls_[i];
    double x = number;
    if (c.kind == ControlKind::toggle) {
        x = number > 0.0 ? 1.0 : 0.0;
    } else {
        // In the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5
        // becomes 4.
        if (c.integer) x = std::nearbyint(x);
        // With ranges of 0 to 20 and, switched, 0 to 1, for example, 15 is kept here and _apply()
        // cuts it to 1 if the switch is on by then.
        double lo = c.min, hi = c.max;
        if (c.switched_range) {  // the switch's range is applied once the switch is known
            lo = std::min(lo, c.switched_range->min);
            hi = std::max(hi, c.switched_range->max);
        }
        x = std::clamp(x, lo, hi);
        if (is_target_choice(c) && !is_target(x)) x = 0.0;
    }
    values_[i] = x;
    set_[i] = 1;
    due_[handler_[i]] = true;
    any_due_ = true;
}

// Takes no lock, though it writes voices that VoiceWriteBatch writes under the synth's mutex, so
// the caller has to keep other users out. With nothing due it returns without publishing.
void LiveParameters::_apply(PolyFMSynth& synth) {
    if (!any_due_) return;
    // Ranges are settled before the handlers run, so it does not matter whether switch or knob was
    // set first. Only controls set since the last call are cut; an untouched value from
    // read_from() is left alone.
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (!set_[i]) continue;
        set_[i] = 0;
        const SoundControl& c = *controls_[i];
        if (!c.switched_range) continue;
        // A knob turned by hand stays within the range its switch gives it.
        const bool switched = values_[switch_of_[i]] != 0.0;
        const double lo = switched ? c.switched_range->min : c.min;
        const double hi = switched ? c.switched_range->max : c.max;
        values_[i] = std::clamp(values_[i], lo, hi);
    }
    // Handlers run in enumerator order, not in the order of the set_control() calls. Turning four
    // envelope knobs marks adsr four times but runs it once.
    for (int h = 0; h < handler_count; ++h) {
        if (!due_[h]) continue;
        due_[h] = false;
        run(static_cast<Handler>(h), synth);
    }
    any_due_ = false;
    publish();
}

// Takes the slot of a control with a non-empty choice list, not a hidden slot. The pointer belongs
// to that list; a number without an entry gives the first entry's text.
const char* LiveParameters::text_of(std::size_t i) const {
    const ControlChoice* entry = controls_[i]->choice_by_number(values_[i]);
    return entry ? entry->text.c_str() : controls_[i]->choices.front().text.c_str();
}

void LiveParameters::run(Handler h, PolyFMSynth& s) {
    const Indices& x = *at_;
    switch (h) {
        case vol:
            s.master_volume = v(x.vol);
            break;
        case mix:
            s._update_all_voices(&FMSynth::mix_level, v(x.mix));
            break;
        case fm:
            s._update_all_voices(&FMSynth::fm_amount, v(x.fm));
            break;
        case feedback:
            s._update_all_voices(&FMSynth::feedback_amount, v(x.feedback));
            break;
        // Ratio and sync share this handler, and both are written before the voice works out its
        // frequencies again.
        case ratio:
            for (FMSynth& voice : s.voices) {
                voice.hard_sync_ratio = v(x.ratio);
                voice.hard_sync_enabled = v(x.sync) != 0.0;
                voice.recalc_frequencies();
            }
            break;
        case algorithm:
            s._update_all_voices(&FMSynth::algorithm, v(x.algorithm));
            break;
        case adsr:
            update_adsr(s);
            break;
        case osc1:
        case osc2:
        case osc3:
            update_osc(s, h - osc1);
            break;
        case morph1:
        case morph2:
        case morph3:
            update_wave_morph(s, h - morph1);
            break;
        case link_delay:
            sync_delay_times(s, 0);
            break;
        case time1:
            sync_delay_times(s, 1);
            break;
        case time2:
            sync_delay_times(s, 2);
            break;
        case delay:
            update_delay(s);
            break;
        case lfo1_range:
            toggle_rate_range(s, 0);
            break;
        case lfo1:
            update_lfo(s, 0);
            break;
        case lfo2_range:
            toggle_rate_range(s, 1);
            break;
        case lfo2:
            update_lfo(s, 1);
            break;
        case lfo3_loop:
            on_lfo3_loop_toggle(s);
            break;
        case lfo3_loop_len:
            update_lfo3_loop_len(s);
            break;
        case lfo3:
            update_lfo3(s);
            break;
        case filter:
            s.filter.set_param(v(x.main_filter));
            break;
        case filter_res:
            s.filter.set_q(v(x.filter_res));
            break;
        case filter_order:
            s.filter.set_order(v(x.filter_order));
            break;
        case compressor:
            update_compressor(s);
            break;
        case arp:
            update_arp(s);
            break;
        case glide:
            for (FMSynth& voice : s.voices) voice.glide_time = v(x.glide);
            break;
        case tuning:
            update_tuning(s);
            break;
        case handler_count:
            break;
    }
}

void LiveParameters::update_osc(PolyFMSynth& s, int op) {
    const Indices::Osc& o = at_->osc[op];
    const OperatorFields& f = kOperatorFields[op];
    s._update_all_voices(f.amplitude, v(o.amp));
    s._update_all_voices(f.pan, v(o.pan));
    s._update_all_voices(f.fold, v(o.fold));
}

// Bank and position reach the voices as a single number, so a change of either recomputes it from
// both.
void LiveParameters::update_wave_morph(PolyFMSynth& s, int op) {
    const Indices::Osc& o = at_->osc[op];
    s._update_all_voices(kOperatorFields[op].wave_morph,
                         wave_morph_value(text_of(o.bank), v(o.morph)));
}

// Writes all operators whichever knob moved. The fixed switches have no control, so they come from
// the defaults or the last read_from(). Frequencies are worked out once, after the fields are in
// place.
void LiveParameters::update_tuning(PolyFMSynth& s) {
    for (int op = 0; op < kNumOperators; ++op) {
        const Indices::Osc& o = at_->osc[op];
        const OperatorFields& f = kOperatorFields[op];
        s._update_all_voices(f.cents, v(o.fine));
        s._update_all_voices(f.fixed_mode, v(o.fixed) != 0.0 ? 1.0 : 0.0);
        s._update_all_voices(f.fixed_freq, v(o.freq));
    }
    for (FMSynth& voice : s.voices) voice.recalc_frequencies();
    extras_.tuning_applied = true;
}

// One changed knob rewrites the master envelope and those of all operators, in each voice, through
// pointers to the envelope members.
void LiveParameters::update_adsr(PolyFMSynth& s) {
    const Indices& x = *at_;
    for (FMSynth& voice : s.voices) {
        voice.set_master_envelope(v(x.mst_atk), v(x.mst_dec), v(x.mst_sus), v(x.mst_rel));
        for (int op = 0; op < kNumOperators; ++op) {
            const Indices::Osc& o = x.osc[op];
            ADSREnvelope& env = voice.*(kOperatorFields[op].adsr);
            env.attack = v(o.atk);
            env.decay = v(o.dec);
            env.sustain = v(o.sus);
            env.release = v(o.rel);
        }
    }
}

void LiveParameters::update_delay(PolyFMSynth& s) {
    const Indices& x = *at_;
    StereoDelay& d = s.delay;
    d.time1_ms = v(x.delay_time1);
    d.time2_ms = v(x.delay_time2);
    d.feedback = v(x.delay_feedback);
    d.mix = v(x.delay_mix);
    d.linked = v(x.delay_link) != 0.0;
    d.ping_pong = v(x.delay_pingpong) != 0.0;
}

// The source tells what moved: 0 the link switch, 1 the first time, 2 the second. Linking times of
// 300 and 450 ms sets both to 300; moving the second to 500 then sets both to 500. Unlinked, both
// are passed on unchanged.
void LiveParameters::sync_delay_times(PolyFMSynth& s, int source) {
    const Indices& x = *at_;
    if (v(x.delay_link) != 0.0) {
        if (source == 0 || source == 1) v(x.delay_time2) = v(x.delay_time1);
        if (source == 2) v(x.delay_time1) = v(x.delay_time2);
    }
    update_delay(s);
}

void LiveParameters::update_compressor(PolyFMSynth& s) {
    const Indices& x = *at_;
    Compressor& c = s.compressor;
    c.threshold = v(x.comp_thresh);
    c.ratio = v(x.comp_ratio);
    c.attack = v(x.comp_attack);
    c.release = v(x.comp_release);
    c.makeup = v(x.comp_makeup);
    c.auto_makeup = v(x.comp_auto) != 0.0;
}

void LiveParameters::update_arp(PolyFMSynth& s) {
    const Indices& x = *at_;
    s._set_arpeggiator_enabled(v(x.arp_on) != 0.0);
    Arpeggiator& a = s.arpeggiator;
    a.rate_hz = v(x.arp_rate);
    a.mode = text_of(x.arp_mode);  // the longest mode fits a string's own storage
    // The cast drops a fraction, then 0 becomes 1 and 9 becomes 5. The clamp matters for a value
    // that read_from() took over without a range check.
    a.octave_range = static_cast<int>(
        std::clamp(static_cast<long long>(v(x.arp_oct)), kArpOctavesMin, kArpOctavesMax));
    a.update_pattern();
}

void LiveParameters::update_lfo(PolyFMSynth& s, int lfo) {
    const Indices::Lfo& l = at_->lfo[lfo];
    const LfoFields& f = kLfoFields[lfo];
    s._update_all_voices(f.target, v(l.target));
    s._update_all_voices(f.frequency, v(l.freq));
    s._update_all_voices(f.depth, v(l.depth));
    s._update_all_voices(f.retrig, v(l.retrig) != 0.0 ? 1.0 : 0.0);
    // A start of 1.0 becomes 0.95, and the stored value changes with it.
    v(l.start) = std::clamp(v(l.start), 0.0, kLfoStartPhaseMax);  // shown as used
    s._update_all_voices(f.start_phase, v(l.start));
    s._update_all_voices(f.shape, lfo_shape_value(text_of(l.bank), v(l.shape)));
    s._update_all_voices(f.quantize, v(l.quantize));
}

// Switching to the low range lowers a rate above its limit: 5 on the first LFO becomes 1.
// Switching back leaves it at 1, as the earlier rate is not kept.
void LiveParameters::toggle_rate_range(PolyFMSynth& s, int lfo) {
    const Indices::Lfo& l = at_->lfo[lfo];
    if (v(l.low) != 0.0 && v(l.freq) > l.low_max) v(l.freq) = l.low_max;
    update_lfo(s, lfo);
}

// Sends the step count as stored, so a change of rate alone keeps the loop's number of steps until
// the length is set or the loop is switched on.
void LiveParameters::update_lfo3(PolyFMSynth& s) {
    const Indices& x = *at_;
    s._update_all_voices(&FMSynth::lfo3_target, v(x.lfo3_target));
    s._update_all_voices(&FMSynth::lfo3_frequency, v(x.lfo3_freq));
    s._update_all_voices(&FMSynth::lfo3_depth, v(x.lfo3_depth));
    s._update_all_voices(&FMSynth::lfo3_tension, v(x.lfo3_tension));
    s._update_all_voices(&FMSynth::lfo3_loop_enabled, v(x.lfo3_loop) != 0.0 ? 1.0 : 0.0);
    s._update_all_voices(&FMSynth::lfo3_loop_steps, v(x.lfo3_loop_steps));
    s._update_all_voices(&FMSynth::lfo3_unipolar, v(x.lfo3_unipolar) != 0.0 ? 1.0 : 0.0);
}

void LiveParameters::update_lfo3_loop_len(PolyFMSynth& s) {
    const Indices& x = *at_;
    // Within the knobs' ranges the product is a small count; lfo3_loop_steps_for throws only
    // for one that is not.
    if (!std::isfinite(v(x.lfo3_loop_len) * v(x.lfo3_freq))) return;
    // The step count has no control of its own: it is derived here and kept in its hidden slot,
    // from which update_lfo3() sends it.
    v(x.lfo3_loop_steps) =
        static_cast<double>(lfo3_loop_steps_for(v(x.lfo3_loop_len), v(x.lfo3_freq)));
    update_lfo3(s);
}

// Switching on works out the step count and draws a new seed, kept in the extras so that it is
// published too. Switching off leaves both as they are.
void LiveParameters::on_lfo3_loop_toggle(PolyFMSynth& s) {
    if (v(at_->lfo3_loop) != 0.0) {
        update_lfo3_loop_len(s);
        extras_.lfo3_loop_seed = engine_random_int(0, kLfo3SeedMax);
        s._update_all_voices(&FMSynth::lfo3_loop_seed, static_cast<double>(extras_.lfo3_loop_seed));
    }
    // Needed for switching off, and also when update_lfo3_loop_len() returned early without
    // sending the loop flag.
    update_lfo3(s);
}

// Marks no handler as due, so the synth does not change here; the stored values go out when a
// later control change runs their handler. A parameter the set lacks keeps its current value, and
// knob ranges are not enforced.
void LiveParameters::read_from(const ParameterSet& vars) {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const SoundControl& c = *controls_[i];
        const Parameter* p = vars.find(c.param);
        if (p == nullptr) continue;
        if (const auto number = control_number(c, p->raw())) {
            // A toggle may keep NaN or infinity, which the handlers' tests against 0.0 read as on.
            if (c.kind == ControlKind::toggle || std::isfinite(*number)) values_[i] = *number;
            if (is_target_choice(c) && !is_target(values_[i])) values_[i] = 0.0;
        } else if (is_text_choice(c)) {
            values_[i] = unknown_text_number(c);
        }
    }
    for (std::size_t i = 0; i < std::size(kHiddenParams); ++i) {
        const Parameter* p = vars.find(kHiddenParams[i]);
        if (p == nullptr) continue;
        try {
            // A hidden value that cannot be read leaves its slot as it was.
            values_[hidden_first_ + i] =
                i < 3 ? (p->get_bool() ? 1.0 : 0.0) : static_cast<double>(p->get_int());
        } catch (const ParamReadError&) {
        }
    }
    publish();
}

// Only the stored and published extras change; the voices are not given the seed here.
void LiveParameters::set_extras(const EngineExtras& extras) {
    extras_ = extras;
    publish();
}

// Works from the published values, so a set_control() that _apply() has not yet handled is not
// included.
void LiveParameters::write_to(ParameterSet& vars) const {
    for (const auto& [name, value] : parameter_values(snapshot())) vars.at(name).set(value);
}

// Relaxed stores keep each number whole but set no order among them, so a snapshot taken meanwhile
// can combine old and new values.
void LiveParameters::publish() {
    for (std::size_t i = 0; i < values_.size(); ++i)
        published_[i].store(values_[i], std::memory_order_relaxed);
    published_tuning_.store(extras_.tuning_applied, std::memory_order_relaxed);
    published_seed_.store(extras_.lfo3_loop_seed, std::memory_order_relaxed);
}

LiveParameters::Snapshot LiveParameters::snapshot() const {
    Snapshot s;
    s.values.resize(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i)
        s.values[i] = published_[i].load(std::memory_order_relaxed);
    s.extras.tuning_applied = published_tuning_.load(std::memory_order_relaxed);
    s.extras.lfo3_loop_seed = published_seed_.load(std::memory_order_relaxed);
    return s;
}

// Reads the numbers from the given snapshot and lists controls first, then hidden parameters, in
// slot order.
std::vector<std::pair<std::string, ParamValue>> LiveParameters::parameter_values(
    const Snapshot& s) const {
    std::vector<std::pair<std::string, ParamValue>> out;
    for (std::size_t i = 0; i < controls_.size(); ++i)
        out.emplace_back(std::string(controls_[i]->param),
                         control_value(*controls_[i], s.values[i]));
    for (std::size_t i = 0; i < std::size(kHiddenParams); ++i) {
        const double x = s.values[hidden_first_ + i];
        out.emplace_back(kHiddenParams[i],
                         i < 3 ? ParamValue{x != 0.0} : ParamValue{static_cast<long long>(x)});
    }
    return out;
}

}  // namespace zarvo
