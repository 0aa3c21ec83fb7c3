#include "engine/fm_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "engine/basic_wave.h"
#include "engine/tuning.h"

namespace zarvo {

namespace {

constexpr double kReferenceC4 =
    261.63;                         // Hz: a fixed-mode operator sounds its fixed frequency here
constexpr int kDefaultBlock = 512;  // frames; scratch buffers start at this size

double detune_factor(int cents) {
    return std::pow(2.0, static_cast<double>(cents) / 100.0 / 12.0);
}

// Master-envelope targets, applied by the voice once per block.
bool is_master_envelope_target(int target) {
    return target >= MST_ATK && target <= MST_REL;
}

using FieldPtr =
    std::variant<double FMSynth::*, int FMSynth::*, long long FMSynth::*, bool FMSynth::*>;

struct NamedField {
    std::string_view name;
    FieldPtr field;
};

// Every plain field a parameter handler may write by name.
const std::array kFields = {
    NamedField{"sample_rate", &FMSynth::sample_rate},
    NamedField{"current_base_freq", &FMSynth::current_base_freq},
    NamedField{"target_base_freq", &FMSynth::target_base_freq},
    NamedField{"glide_time", &FMSynth::glide_time},
    NamedField{"osc1_frequency", &FMSynth::osc1_frequency},
    NamedField{"osc1_fixed_mode", &FMSynth::osc1_fixed_mode},
    NamedField{"osc1_fixed_freq", &FMSynth::osc1_fixed_freq},
    NamedField{"osc1_fold", &FMSynth::osc1_fold},
    NamedField{"osc1_cents", &FMSynth::osc1_cents},
    NamedField{"osc1_amplitude", &FMSynth::osc1_amplitude},
    NamedField{"osc1_pan", &FMSynth::osc1_pan},
    NamedField{"osc1_phase", &FMSynth::osc1_phase},
    NamedField{"osc1_wave_morph", &FMSynth::osc1_wave_morph},
    NamedField{"osc2_frequency", &FMSynth::osc2_frequency},
    NamedField{"osc2_fixed_mode", &FMSynth::osc2_fixed_mode},
    NamedField{"osc2_fixed_freq", &FMSynth::osc2_fixed_freq},
    NamedField{"osc2_fold", &FMSynth::osc2_fold},
    NamedField{"osc2_cents", &FMSynth::osc2_cents},
    NamedField{"osc2_amplitude", &FMSynth::osc2_amplitude},
    NamedField{"osc2_pan", &FMSynth::osc2_pan},
    NamedField{"osc2_phase", &FMSynth::osc2_phase},
    NamedField{"osc2_wave_morph", &FMSynth::osc2_wave_morph},
    NamedField{"osc3_frequency", &FMSynth::osc3_frequency},
    NamedField{"osc3_fixed_mode", &FMSynth::osc3_fixed_mode},
    NamedField{"osc3_fixed_freq", &FMSynth::osc3_fixed_freq},
    NamedField{"osc3_fold", &FMSynth::osc3_fold},
    NamedField{"osc3_cents", &FMSynth::osc3_cents},
    NamedField{"osc3_amplitude", &FMSynth::osc3_amplitude},
    NamedField{"osc3_pan", &FMSynth::osc3_pan},
    NamedField{"osc3_phase", &FMSynth::osc3_phase},
    NamedField{"osc3_wave_morph", &FMSynth::osc3_wave_morph},
    NamedField{"fm_amount", &FMSynth::fm_amount},
    NamedField{"feedback_amount", &FMSynth::feedback_amount},
    NamedField{"algorithm", &FMSynth::algorithm},
    NamedField{"mix_level", &FMSynth::mix_level},
    NamedField{"fb_state_o1", &FMSynth::fb_state_o1},
    NamedField{"fb_state_o2", &FMSynth::fb_state_o2},
    NamedField{"fb_state_o3", &FMSynth::fb_state_o3},
    NamedField{"hard_sync_enabled", &FMSynth::hard_sync_enabled},
    NamedField{"hard_sync_ratio", &FMSynth::hard_sync_ratio},
    NamedField{"mst_atk_base", &FMSynth::mst_atk_base},
    NamedField{"mst_dec_base", &FMSynth::mst_dec_base},
    NamedField{"mst_sus_base", &FMSynth::mst_sus_base},
    NamedField{"mst_rel_base", &FMSynth::mst_rel_base},
    NamedField{"lfo_frequency", &FMSynth::lfo_frequency},
    NamedField{"lfo_depth", &FMSynth::lfo_depth},
    NamedField{"lfo_shape", &FMSynth::lfo_shape},
    NamedField{"lfo_target", &FMSynth::lfo_target},
    NamedField{"lfo_phase", &FMSynth::lfo_phase},
    NamedField{"lfo_retrig", &FMSynth::lfo_retrig},
    NamedField{"lfo_start_phase", &FMSynth::lfo_start_phase},
    NamedField{"lfo_quantize", &FMSynth::lfo_quantize},
    NamedField{"lfo2_frequency", &FMSynth::lfo2_frequency},
    NamedField{"lfo2_depth", &FMSynth::lfo2_depth},
    NamedField{"lfo2_shape", &FMSynth::lfo2_shape},
    NamedField{"lfo2_target", &FMSynth::lfo2_target},
    NamedField{"lfo2_phase", &FMSynth::lfo2_phase},
    NamedField{"lfo2_retrig", &FMSynth::lfo2_retrig},
    NamedField{"lfo2_start_phase", &FMSynth::lfo2_start_phase},
    NamedField{"lfo2_quantize", &FMSynth::lfo2_quantize},
    NamedField{"lfo3_frequency", &FMSynth::lfo3_frequency},
    NamedField{"lfo3_depth", &FMSynth::lfo3_depth},
    NamedField{"lfo3_target", &FMSynth::lfo3_target},
    NamedField{"lfo3_phase", &FMSynth::lfo3_phase},
    NamedField{"lfo3_held_val", &FMSynth::lfo3_held_val},
    NamedField{"lfo3_loop_enabled", &FMSynth::lfo3_loop_enabled},
    NamedField{"lfo3_step_index", &FMSynth::lfo3_step_index},
    NamedField{"lfo3_loop_seed", &FMSynth::lfo3_loop_seed},
    NamedField{"lfo3_tension", &FMSynth::lfo3_tension},
    NamedField{"lfo3_smooth_val", &FMSynth::lfo3_smooth_val},
    NamedField{"lfo3_loop_steps", &FMSynth::lfo3_loop_steps},
    NamedField{"lfo3_unipolar", &FMSynth::lfo3_unipolar},
    NamedField{"active", &FMSynth::active},
    NamedField{"silence_threshold", &FMSynth::silence_threshold},
};

// Truncation toward zero for integer fields; values beyond the type's range saturate.
template <class Int>
Int truncate_to(double value) {
    if (!(value == value)) return 0;
    const double t = std::trunc(value);
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (t <= lo) return std::numeric_limits<Int>::min();
    if (t >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(t);
}

}  // namespace

FMSynth::FMSynth(int sample_rate)
    : sample_rate(sample_rate),
      osc1_adsr(sample_rate),
      osc2_adsr(sample_rate),
      osc3_adsr(sample_rate),
      envelope(sample_rate),
      env1_(kDefaultBlock),
      env2_(kDefaultBlock),
      env3_(kDefaultBlock),
      env_master_(kDefaultBlock) {}

void FMSynth::set_master_envelope(double a, double d, double s, double r) {
    mst_atk_base = a;
    mst_dec_base = d;
    mst_sus_base = s;
    mst_rel_base = r;
    envelope.attack = a;
    envelope.decay = d;
    envelope.sustain = s;
    envelope.release = r;
}

void FMSynth::set_frequency(double freq) {
    target_base_freq = freq;
    if (glide_time <= 0.001 || (!active && envelope.state == EnvelopeState::idle)) {
        // No glide, or a silent voice: start right on the new pitch.
        current_base_freq = freq;
        recalc_frequencies();
    }
    // Otherwise a sounding voice glides toward the target block by block.
}

void FMSynth::recalc_frequencies() {
    const double base = current_base_freq;
    const double note_ratio = base / kReferenceC4;
    osc1_frequency =
        (osc1_fixed_mode ? osc1_fixed_freq * note_ratio : base) * detune_factor(osc1_cents);
    double osc2_base = base;
    if (osc2_fixed_mode) {
        osc2_base = osc2_fixed_freq * note_ratio;
    } else if (hard_sync_enabled) {
        osc2_base = base * hard_sync_ratio;
    }
    osc2_frequency = osc2_base * detune_factor(osc2_cents);
    osc3_frequency =
        (osc3_fixed_mode ? osc3_fixed_freq * note_ratio : base) * detune_factor(osc3_cents);
}

double FMSynth::get_limited_fm_amount() const {
    // Keep the carrier's deviation below the Nyquist frequency for the strongest modulator.
    const double max_deviation = sample_rate / 2.0 - osc1_frequency;
    const double mod_freq = osc2_frequency >= osc3_frequency ? osc2_frequency : osc3_frequency;
    if (mod_freq > 0.0) return std::min(fm_amount, std::max(0.0, max_deviation / mod_freq));
    return fm_amount;
}

void FMSynth::generate_samples(int num_samples, float* out) {
    if (num_samples <= 0) return;
    if (!active && !envelope.is_active()) {
        // A silent voice costs nothing: no glide, no envelope or LFO advance.
        std::fill(out, out + 2 * static_cast<std::size_t>(num_samples), 0.0f);
        return;
    }

    // Glide: a one-pole approach, one step per block, snapping once within 0.01 Hz.
    if (glide_time > 0.001 && std::fabs(current_base_freq - target_base_freq) > 0.01) {
        const double a =
            1.0 - std::exp(-(num_samples / static_cast<double>(sample_rate)) / glide_time);
        current_base_freq += (target_base_freq - current_base_freq) * a;
        recalc_frequencies();
    } else if (current_base_freq != target_base_freq) {
        current_base_freq = target_base_freq;
        recalc_frequencies();
    }

    // Master-envelope modulation, once per block from the LFOs at the block start (a sine of
    // each shaped LFO's phase, LFO 3's glided value). The 0.01 s floors always apply here.
    double env_sums[4] = {0.0, 0.0, 0.0, 0.0};  // attack, decay, sustain, release
    const int targets[3] = {lfo_target, lfo2_target, lfo3_target};
    const double values[3] = {std::sin(lfo_phase), std::sin(lfo2_phase), lfo3_smooth_val};
    const double depths[3] = {lfo_depth, lfo2_depth, lfo3_depth};
    for (int k = 0; k < 3; ++k) {
        if (is_master_envelope_target(targets[k])) {
            env_sums[targets[k] - MST_ATK] += values[k] * depths[k];
        }
    }
    envelope.attack = std::max(0.01, mst_atk_base + env_sums[0]);
    envelope.decay = std::max(0.01, mst_dec_base + env_sums[1]);
    envelope.sustain = std::clamp(mst_sus_base + env_sums[2], 0.0, 1.0);
    envelope.release = std::max(0.01, mst_rel_base + env_sums[3]);

    if (env1_.size() < static_cast<std::size_t>(num_samples)) {
        // Only a block larger than any before allocates.
        env1_.resize(num_samples);
        env2_.resize(num_samples);
        env3_.resize(num_samples);
        env_master_.resize(num_samples);
    }
    osc1_adsr.process_block(num_samples, env1_.data());
    osc2_adsr.process_block(num_samples, env2_.data());
    osc3_adsr.process_block(num_samples, env3_.data());
    envelope.process_block(num_samples, env_master_.data());

    VoiceRenderInputs in;
    in.num_samples = num_samples;
    in.osc1_freq = osc1_frequency;
    in.osc2_freq = osc2_frequency;
    in.osc3_freq = osc3_frequency;
    in.osc1_wave_morph = osc1_wave_morph;
    in.osc2_wave_morph = osc2_wave_morph;
    in.osc3_wave_morph = osc3_wave_morph;
    in.osc1_fold = osc1_fold;
    in.osc2_fold = osc2_fold;
    in.osc3_fold = osc3_fold;
    in.osc1_amp = osc1_amplitude;
    in.osc2_amp = osc2_amplitude;
    in.osc3_amp = osc3_amplitude;
    in.osc1_pan = osc1_pan;
    in.osc2_pan = osc2_pan;
    in.osc3_pan = osc3_pan;
    in.osc1_env_arr = env1_.data();
    in.osc2_env_arr = env2_.data();
    in.osc3_env_arr = env3_.data();
    in.master_env_arr = env_master_.data();
    in.fm_amount = fm_amount;
    in.mix_level = mix_level;
    in.sample_rate = sample_rate;
    in.limited_fm_amount = get_limited_fm_amount();
    in.feedback_amount = feedback_amount;
    in.lfo_freq = lfo_frequency;
    in.lfo_depth = lfo_depth;
    in.lfo_shape = lfo_shape;
    in.lfo_target = lfo_target;
    in.lfo_quantize = lfo_quantize;
    in.lfo2_freq = lfo2_frequency;
    in.lfo2_depth = lfo2_depth;
    in.lfo2_shape = lfo2_shape;
    in.lfo2_target = lfo2_target;
    in.lfo2_quantize = lfo2_quantize;
    in.lfo3_freq = lfo3_frequency;
    in.lfo3_depth = lfo3_depth;
    in.lfo3_target = lfo3_target;
    in.lfo3_loop_enabled = lfo3_loop_enabled;
    in.lfo3_loop_seed = lfo3_loop_seed;
    in.lfo3_tension = lfo3_tension;
    in.lfo3_loop_steps = lfo3_loop_steps;
    in.lfo3_unipolar = lfo3_unipolar;
    in.algorithm = algorithm;

    VoiceRenderState state;
    state.osc1_phase = osc1_phase;
    state.osc2_phase = osc2_phase;
    state.osc3_phase = osc3_phase;
    state.lfo_phase = lfo_phase;
    state.lfo2_phase = lfo2_phase;
    state.lfo3_phase = lfo3_phase;
    state.lfo3_held_val = lfo3_held_val;
    state.lfo3_step_index = lfo3_step_index;
    state.lfo3_smooth_val = lfo3_smooth_val;
    state.fb_state_o1 = fb_state_o1;
    state.fb_state_o2 = fb_state_o2;
    state.fb_state_o3 = fb_state_o3;

    render_fm_voice_jit(in, state, out);

    osc1_phase = state.osc1_phase;
    osc2_phase = state.osc2_phase;
    osc3_phase = state.osc3_phase;
    lfo_phase = state.lfo_phase;
    lfo2_phase = state.lfo2_phase;
    lfo3_phase = state.lfo3_phase;
    lfo3_held_val = state.lfo3_held_val;
    lfo3_step_index = state.lfo3_step_index;
    lfo3_smooth_val = state.lfo3_smooth_val;
    fb_state_o1 = state.fb_state_o1;
    fb_state_o2 = state.fb_state_o2;
    fb_state_o3 = state.fb_state_o3;

    // A voice whose master envelope has ended falls free once its block is silent.
    if (!envelope.is_active()) {
        float peak = 0.0f;
        for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(num_samples); ++k) {
            peak = std::max(peak, std::fabs(out[k]));
        }
        if (peak < silence_threshold) active = false;
    }
}

std::vector<float> FMSynth::generate_samples(int num_samples) {
    std::vector<float> block(2 * static_cast<std::size_t>(std::max(0, num_samples)));
    generate_samples(num_samples, block.data());
    return block;
}

void FMSynth::trigger_note() {
    osc1_adsr.trigger();
    osc2_adsr.trigger();
    osc3_adsr.trigger();
    envelope.trigger();
    active = true;
    osc1_phase = 0.0;
    osc2_phase = 0.0;
    osc3_phase = 0.0;
    if (lfo_retrig) lfo_phase = lfo_start_phase * TWO_PI;
    if (lfo2_retrig) lfo2_phase = lfo2_start_phase * TWO_PI;
    // Feedback memories, LFO 3 and the glide state carry over on purpose.
}

void FMSynth::release_note() {
    osc1_adsr.release_trigger();
    osc2_adsr.release_trigger();
    osc3_adsr.release_trigger();
    envelope.release_trigger();
}

bool FMSynth::set_field(std::string_view name, double value) {
    for (const NamedField& f : kFields) {
        if (f.name != name) continue;
        std::visit(
            [&](auto ptr) {
                using T = std::remove_reference_t<decltype(this->*ptr)>;
                if constexpr (std::is_same_v<T, double>) {
                    this->*ptr = value;
                } else if constexpr (std::is_same_v<T, bool>) {
                    this->*ptr = value != 0.0;
                } else {
                    this->*ptr = truncate_to<T>(value);
                }
            },
            f.field);
        return true;
    }
    return false;
}

}  // namespace zarvo
