/*
 * Renders an FM voice block by block and handles its note starts, releases and parameter writes.
 * Each block first moves the glide and master-envelope settings, then renders the envelopes, then
 * copies parameters and running state into plain structs for the sample kernel; afterwards the
 * state is copied back and a finished voice is freed. The single-voice and batched paths share
 * begin_block and end_block and differ in the kernel call between them. Operators and LFOs are
 * reached through tables of member pointers, so loops replace per-oscillator code.
 */
#include "engine/fm_synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "engine/basic_wave.h"
#include "engine/tuning.h"
#include "engine/voice_fields.h"

namespace zarvo {

namespace {

constexpr double kReferenceC4 =
    261.63;                         // Hz: a fixed-mode operator sounds its fixed frequency here
constexpr int kDefaultBlock = 512;  // frames; scratch buffers start at this size

// 100 cents make a semitone and 12 semitones an octave: 1200 gives 2.0, −1200 gives 0.5, and 0
// leaves the frequency unchanged.
double detune_factor(int cents) {
    return std::pow(2.0, static_cast<double>(cents) / 100.0 / 12.0);
}

// Master-envelope targets, applied by the voice once per block.
bool is_master_envelope_target(int target) {
    // Relies on the four target codes being consecutive in the order attack, decay, sustain,
    // release; advance_block_rate uses the distance from MST_ATK as an array index.
    return target >= MST_ATK && target <= MST_REL;
}

// Truncation toward zero for integer fields; values beyond the type's range saturate.
template <class Int>
Int truncate_to(double value) {
    // NaN is the one value unequal to itself. It becomes 0 here because converting it to an
    // integer is undefined.
    if (!(value == value)) return 0;
    const double t = std::trunc(value);
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // For a 64-bit type the maximum rounds up to 2^63 as a double, so the test below has to be >=;
    // with > that value would reach an undefined cast.
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (t <= lo) return std::numeric_limits<Int>::min();
    if (t >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(t);
}

}  // namespace

float block_peak(const float* samples, int count) {
    float peak = 0.0f;
    for (int k = 0; k < count; ++k) peak = std::max(peak, std::fabs(samples[k]));
    return peak;
}

// The scratch buffers are allocated here, so blocks of up to kDefaultBlock frames render without
// touching the heap.
FMSynth::FMSynth(int sample_rate_)
    : sample_rate(sample_rate_),
      osc1_adsr(sample_rate_),
      osc2_adsr(sample_rate_),
      osc3_adsr(sample_rate_),
      envelope(sample_rate_),
      op_env_{std::vector<float>(kDefaultBlock), std::vector<float>(kDefaultBlock),
              std::vector<float>(kDefaultBlock)},
      env_master_(kDefaultBlock) {}

// The base values are kept apart from the envelope's own fields because advance_block_rate
// rewrites those fields from the bases in every rendered block. A value written to the envelope
// alone would be lost at the next block.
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
    // trigger_note sets `active`, so the order of calls matters: on an idle voice a pitch set
    // before the trigger jumps, while one set after it glides if a glide time is set.
    if (glide_time <= 0.001 || (!active && envelope.state == EnvelopeState::idle)) {
        // No glide, or a silent voice: start right on the new pitch.
        current_base_freq = freq;
        recalc_frequencies();
    }
    // Otherwise a sounding voice glides toward the target block by block.
}

void FMSynth::recalc_frequencies() {
    const double base = current_base_freq * pitch_bend;
    // Fixed operators still follow the note: a fixed 100 Hz sounds 100 Hz at the reference pitch
    // and 200 Hz an octave above it.
    const double note_ratio = base / kReferenceC4;
    osc1_frequency =
        (osc1_fixed_mode ? osc1_fixed_freq * note_ratio : base) * detune_factor(osc1_cents);
    double osc2_base = base;
    if (osc2_fixed_mode) {
        osc2_base = osc2_fixed_freq * note_ratio;
    } else if (hard_sync_enabled) {
        // Fixed mode wins over hard sync. Sync scales the base before detune: 200 Hz with ratio
        // 1.5 gives 300 Hz.
        osc2_base = base * hard_sync_ratio;
    }
    osc2_frequency = osc2_base * detune_factor(osc2_cents);
    osc3_frequency =
        (osc3_fixed_mode ? osc3_fixed_freq * note_ratio : base) * detune_factor(osc3_cents);
}

// At 44100 Hz with the carrier at 1050 Hz, 21000 Hz of deviation remain; a strongest modulator of
// 7000 Hz then caps the amount at 3. A carrier above Nyquist gives 0, and without a positive
// modulator frequency the amount passes unlimited.
double FMSynth::get_limited_fm_amount() const {
    // Keep the carrier's deviation below the Nyquist frequency for the strongest modulator.
    const double max_deviation = sample_rate / 2.0 - osc1_frequency;
    const double mod_freq = osc2_frequency >= osc3_frequency ? osc2_frequency : osc3_frequency;
    if (mod_freq > 0.0) return std::min(fm_amount, std::max(0.0, max_deviation / mod_freq));
    return fm_amount;
}

void FMSynth::generate_samples(int num_samples, float* out) {
    if (num_samples <= 0) return;
    // `active` outlasts the master envelope until end_block finds a silent block, so both must be
    // off before rendering may be skipped.
    if (!active && !envelope.is_active()) {
        // A silent voice costs nothing: no glide, no envelope or LFO advance.
        std::fill(out, out + 2 * static_cast<std::size_t>(num_samples), 0.0f);
        return;
    }
    VoiceRenderInputs in;
    VoiceRenderState state;
    begin_block(num_samples, in, state);
    render_fm_voice_jit(in, state, out);
    end_block(num_samples, state, out);
}

// The order matters: the first step sets the envelope times that render_envelopes uses and the
// frequencies that fill_inputs copies.
void FMSynth::begin_block(int num_samples, VoiceRenderInputs& in, VoiceRenderState& state) {
    advance_block_rate(num_samples);
    render_envelopes(num_samples, in);
    fill_inputs(in);
    load_state(state);
}

void FMSynth::advance_block_rate(int num_samples) {
    // Glide: a one-pole approach, one step per block, snapping once within 0.01 Hz.
    if (glide_time > 0.001 && std::fabs(current_base_freq - target_base_freq) > 0.01) {
        // The exponential makes the glide's pace independent of block size. With a glide time of
        // 0.1 s, 512 frames at 44100 Hz cover about 11 % of the remaining distance.
        const double a =
            1.0 - std::exp(-(num_samples / static_cast<double>(sample_rate)) / glide_time);
        current_base_freq += (target_base_freq - current_base_freq) * a;
        recalc_frequencies();
    } else if (current_base_freq != target_base_freq) {
        // Also reached when the glide time is turned down in mid-glide; the voice then lands on
        // its target at once.
        current_base_freq = target_base_freq;
        recalc_frequencies();
    }

    // Master-envelope modulation, once per block from the LFOs at the block start (a sine of
    // each shaped LFO's phase, LFO 3's glided value). The 0.01 s floors always apply here.
    double env_sums[4] = {0.0, 0.0, 0.0, 0.0};  // attack, decay, sustain, release
    // Several LFOs may share one target; their contributions add up.
    for (int k = 0; k < kNumLfos; ++k) {
        const LfoFields& lfo = kLfoFields[k];
        const int target = this->*lfo.target;
        if (!is_master_envelope_target(target)) continue;
        const double value = lfo.shape ? std::sin(this->*lfo.phase) : lfo3_smooth_val;
        env_sums[target - MST_ATK] += value * (this->*lfo.depth);
    }
    // Starting from the bases each time keeps the modulation from piling up over blocks. A base of
    // 0.2 s with a sum of −0.5 ends at the 0.01 s floor.
    envelope.attack = std::max(0.01, mst_atk_base + env_sums[0]);
    envelope.decay = std::max(0.01, mst_dec_base + env_sums[1]);
    envelope.sustain = std::clamp(mst_sus_base + env_sums[2], 0.0, 1.0);
    envelope.release = std::max(0.01, mst_rel_base + env_sums[3]);
}

void FMSynth::render_envelopes(int num_samples, VoiceRenderInputs& in) {
    // All four buffers are resized together, so checking one is enough. This must precede the
    // data() calls below, since growing a vector can move its storage.
    if (env_master_.size() < static_cast<std::size_t>(num_samples)) {
        // Only a block larger than any before allocates.
        for (auto& env : op_env_) env.resize(num_samples);
        env_master_.resize(num_samples);
    }
    in.num_samples = num_samples;
    for (int n = 0; n < kNumOperators; ++n) {
        (this->*kOperatorFields[n].adsr).process_block(num_samples, op_env_[n].data());
        // The inputs point into this voice's own buffers, so they hold valid data until its next
        // render_envelopes call.
        in.env[n] = op_env_[n].data();
    }
    envelope.process_block(num_samples, env_master_.data());
    in.master_env = env_master_.data();
}

void FMSynth::fill_inputs(VoiceRenderInputs& in) const {
    for (int n = 0; n < kNumOperators; ++n) {
        const OperatorFields& op = kOperatorFields[n];
        in.freq[n] = this->*op.frequency;
        in.wave_morph[n] = this->*op.wave_morph;
        in.fold[n] = this->*op.fold;
        in.amp[n] = this->*op.amplitude;
        in.pan[n] = this->*op.pan;
    }
    in.fm_amount = fm_amount;
    in.mix_level = mix_level;
    in.sample_rate = sample_rate;
    in.limited_fm_amount = get_limited_fm_amount();
    in.feedback_amount = feedback_amount;
    for (int k = 0; k < kNumLfos; ++k) {
        const LfoFields& lfo = kLfoFields[k];
        in.lfo_freq[k] = this->*lfo.frequency;
        in.lfo_depth[k] = this->*lfo.depth;
        in.lfo_target[k] = this->*lfo.target;
        // LFO 3 has no shape field; its shape and quantize entries are left unwritten.
        if (lfo.shape) {
            in.lfo_shape[k] = this->*lfo.shape;
            in.lfo_quantize[k] = this->*lfo.quantize;
        }
    }
    in.lfo3_loop_enabled = lfo3_loop_enabled;
    in.lfo3_loop_seed = lfo3_loop_seed;
    in.lfo3_tension = lfo3_tension;
    in.lfo3_loop_steps = lfo3_loop_steps;
    in.lfo3_unipolar = lfo3_unipolar;
    in.algorithm = algorithm;
}

// Must mirror store_state: a running value missing from either one would not carry over correctly
// from block to block.
void FMSynth::load_state(VoiceRenderState& state) const {
    for (int n = 0; n < kNumOperators; ++n) {
        state.phase[n] = this->*kOperatorFields[n].phase;
        state.fb_state[n] = this->*kOperatorFields[n].fb_state;
    }
    for (int k = 0; k < kNumLfos; ++k) state.lfo_phase[k] = this->*kLfoFields[k].phase;
    state.lfo3_held_val = lfo3_held_val;
    state.lfo3_step_index = lfo3_step_index;
    state.lfo3_smooth_val = lfo3_smooth_val;
}

void FMSynth::store_state(const VoiceRenderState& state) {
    for (int n = 0; n < kNumOperators; ++n) {
        this->*kOperatorFields[n].phase = state.phase[n];
        this->*kOperatorFields[n].fb_state = state.fb_state[n];
    }
    for (int k = 0; k < kNumLfos; ++k) this->*kLfoFields[k].phase = state.lfo_phase[k];
    lfo3_held_val = state.lfo3_held_val;
    lfo3_step_index = state.lfo3_step_index;
    lfo3_smooth_val = state.lfo3_smooth_val;
}

void FMSynth::end_block(int num_samples, const VoiceRenderState& state, const float* out) {
    store_state(state);
    // A voice whose master envelope has ended falls free once its block is silent.
    if (!envelope.is_active()) free_if_silent(block_peak(out, 2 * num_samples));
}

// A low peak alone does not free a voice, or one at the quiet start of a slow attack would be cut
// off.
void FMSynth::free_if_silent(float peak) {
    if (!envelope.is_active() && peak < silence_threshold) active = false;
}

// Each voice may appear once per batch, because its envelopes live in its own scratch buffers
// until the batch is rendered. Each output holds 2 × num_samples floats.
void generate_voice_blocks(FMSynth* const* voices, int count, int num_samples, float* const* out,
                           VoiceLaneRenderer& lanes, SimdPath path) {
    if (num_samples <= 0) return;
    constexpr int kBatch = VoiceLaneRenderer::kMaxVoices;
    VoiceRenderInputs in[kBatch];
    VoiceRenderState state[kBatch];
    const VoiceRenderInputs* in_ptr[kBatch];
    VoiceRenderState* state_ptr[kBatch];
    float* out_ptr[kBatch];
    FMSynth* sounding[kBatch];
    // Batches keep voice order, so the LFOs draw from the random source as voice after voice.
    for (int first = 0; first < count; first += kBatch) {
        int m = 0;
        // Sounding voices are packed into the front slots: if voices 0 and 2 of a batch sound,
        // they take slots 0 and 1, and out_ptr[1] is out[2]. Silent ones just get zeros.
        for (int k = first; k < std::min(count, first + kBatch); ++k) {
            FMSynth& v = *voices[k];
            if (!v.active && !v.envelope.is_active()) {
                std::fill(out[k], out[k] + 2 * static_cast<std::size_t>(num_samples), 0.0f);
                continue;
            }
            v.begin_block(num_samples, in[m], state[m]);
            in_ptr[m] = &in[m];
            state_ptr[m] = &state[m];
            out_ptr[m] = out[k];
            sounding[m++] = &v;
        }
        lanes.render(m, in_ptr, state_ptr, out_ptr, path);
        for (int j = 0; j < m; ++j) sounding[j]->end_block(num_samples, state[j], out_ptr[j]);
    }
}

// Allocates a new stereo block per call; a negative count gives an empty one.
std::vector<float> FMSynth::generate_samples(int num_samples) {
    std::vector<float> block(2 * static_cast<std::size_t>(std::max(0, num_samples)));
    generate_samples(num_samples, block.data());
    return block;
}

void FMSynth::trigger_note() {
    for (const OperatorFields& op : kOperatorFields) {
        (this->*op.adsr).trigger();
        this->*op.phase = 0.0;
    }
    envelope.trigger();
    active = true;
    // The start phase is given in cycles: 0.25 becomes π/2. Without retrigger the LFO goes on from
    // where it stopped.
    if (lfo_retrig) lfo_phase = lfo_start_phase * TWO_PI;
    if (lfo2_retrig) lfo2_phase = lfo2_start_phase * TWO_PI;
    // Feedback memories, LFO 3 and the glide state carry over on purpose.
}

// `active` stays set, so the voice sounds through its release until end_block frees it.
void FMSynth::release_note() {
    for (const OperatorFields& op : kOperatorFields) (this->*op.adsr).release_trigger();
    envelope.release_trigger();
}

// Writes the bare field and refreshes nothing derived from it: after a change of cents, for
// instance, the operator frequencies stay as they were until recalc_frequencies runs.
void FMSynth::set_field(const VoiceField& field, double value) {
    std::visit(
        [&](auto ptr) {
            using T = std::remove_reference_t<decltype(this->*ptr)>;
            if constexpr (std::is_same_v<T, double>) {
                this->*ptr = value;
            } else if constexpr (std::is_same_v<T, bool>) {
                this->*ptr = value != 0.0;
            } else {
                // Fractions are cut toward zero: 2.9 becomes 2 and −2.9 becomes −2.
                this->*ptr = truncate_to<T>(value);
            }
        },
        field);
}

bool is_cents_field(const VoiceField& field) {
    // Compares which member the field names, not its value; get_if returns null for a field that
    // is not an int, which rules it out at once.
    const auto* ptr = std::get_if<int FMSynth::*>(&field);
    if (!ptr) return false;
    for (const OperatorFields& op : kOperatorFields) {
        if (*ptr == op.cents) return true;
    }
    return false;
}

}  // namespace zarvo
