// One voice: three operators with tuning, levels, pans, shapes and folds, four envelopes, three
// LFOs, glide, FM and feedback amounts and the algorithm number. Fields are public: the parameter
// handlers write them between blocks and the display reads them (under the synthesizer mutex).
//
// Owning threads: a field is the user-interface thread's (parameter handlers, note starts) unless
// marked "carried", which the audio thread writes back at the end of every block; both sides
// touch a voice only under the synthesizer mutex.
#pragma once

#include <variant>
#include <vector>

#include "engine/adsr_envelope.h"
#include "engine/render_fm_voice.h"
#include "engine/voice_lanes.h"

namespace zarvo {

class FMSynth;

// One plain field of a voice, named by member pointer so a misspelt field does not compile.
using VoiceField =
    std::variant<double FMSynth::*, int FMSynth::*, long long FMSynth::*, bool FMSynth::*>;

class FMSynth {
  public:
    explicit FMSynth(int sample_rate = 44100);

    // Tuning and glide
    int sample_rate;
    double current_base_freq = 440.0;  // Hz, the note the operators are tuned to now; carried
    double target_base_freq = 440.0;   // Hz, the note last assigned
    double glide_time = 0.0;           // seconds (time constant); 0.001 or less: no glide
    // Factor on the note's frequency from the pitch wheel; exactly 1 plays the note unbent.
    double pitch_bend = 1.0;

    // Operator 1 (A)
    double osc1_frequency = 440.0;  // Hz, from recalc_frequencies; carried (glide retunes)
    bool osc1_fixed_mode = false;
    double osc1_fixed_freq = 440.0;  // Hz at the reference note C4
    double osc1_fold = 0.0;
    int osc1_cents = 0;
    double osc1_amplitude = 0.5;
    double osc1_pan = 0.5;
    double osc1_phase = 0.0;  // radians, carried
    double osc1_wave_morph = 0.0;
    ADSREnvelope osc1_adsr;
    // Operator 2 (B)
    double osc2_frequency = 220.0;
    bool osc2_fixed_mode = false;
    double osc2_fixed_freq = 220.0;
    double osc2_fold = 0.0;
    int osc2_cents = 0;
    double osc2_amplitude = 0.5;
    double osc2_pan = 0.5;
    double osc2_phase = 0.0;
    double osc2_wave_morph = 0.0;
    ADSREnvelope osc2_adsr;
    // Operator 3 (C)
    double osc3_frequency = 110.0;
    bool osc3_fixed_mode = false;
    double osc3_fixed_freq = 110.0;
    double osc3_fold = 0.0;
    int osc3_cents = 0;
    double osc3_amplitude = 0.5;
    double osc3_pan = 0.5;
    double osc3_phase = 0.0;
    double osc3_wave_morph = 0.0;
    ADSREnvelope osc3_adsr;

    // Voice-wide
    double fm_amount = 1.0;
    double feedback_amount = 0.5;
    int algorithm = 0;
    double mix_level = 0.5;
    double fb_state_o1 = 0.0, fb_state_o2 = 0.0, fb_state_o3 = 0.0;  // feedback memories, carried
    bool hard_sync_enabled = true;  // tune operator 2 to hard_sync_ratio × note
    double hard_sync_ratio = 2.0;
    ADSREnvelope envelope;  // master envelope; its level and stage are carried
    double mst_atk_base = 0.05, mst_dec_base = 0.2, mst_sus_base = 0.7, mst_rel_base = 0.5;

    // LFO 1
    double lfo_frequency = 1.0;  // Hz
    double lfo_depth = 0.0;
    double lfo_shape = 0.0;  // 0..8
    int lfo_target = 0;      // LFOTarget number
    double lfo_phase = 0.0;  // radians, carried
    bool lfo_retrig = false;
    double lfo_start_phase = 0.0;  // cycles
    double lfo_quantize = 0.0;
    // LFO 2
    double lfo2_frequency = 5.0;
    double lfo2_depth = 0.0;
    double lfo2_shape = 0.0;
    int lfo2_target = 0;
    double lfo2_phase = 0.0;
    bool lfo2_retrig = false;
    double lfo2_start_phase = 0.0;
    double lfo2_quantize = 0.0;
    // LFO 3 (sample and hold)
    double lfo3_frequency = 5.0;  // new values per second
    double lfo3_depth = 0.0;
    int lfo3_target = 0;
    double lfo3_phase = 0.0;     // carried
    double lfo3_held_val = 0.0;  // carried
    bool lfo3_loop_enabled = false;
    long long lfo3_step_index = 0;  // carried
    long long lfo3_loop_seed = 0;
    double lfo3_tension = 0.0;
    double lfo3_smooth_val = 0.0;  // LFO 3 output, carried
    long long lfo3_loop_steps = 16;
    bool lfo3_unipolar = false;

    // Status
    // Set by trigger_note (user-interface thread, or the arpeggiator inside a render); cleared by
    // the audio thread once the voice has fallen silent.
    bool active = false;
    double silence_threshold = 1e-05;

    void set_master_envelope(double a, double d, double s, double r);
    void set_frequency(double freq);
    void recalc_frequencies();
    double get_limited_fm_amount() const;

    // Renders num_samples stereo frames into out (2 × num_samples floats, interleaved). Allocates
    // nothing once the scratch buffers have reached num_samples.
    void generate_samples(int num_samples, float* out);
    std::vector<float> generate_samples(int num_samples);  // convenience form

    // The two halves of generate_samples around the renderer, for voices rendered together:
    // begin_block advances glide and envelopes and fills the renderer's inputs and state (for a
    // sounding voice); end_block stores the state back and frees a voice fallen silent.
    void begin_block(int num_samples, VoiceRenderInputs& in, VoiceRenderState& state);
    void end_block(int num_samples, const VoiceRenderState& state, const float* out);

    // The pieces of those two, for a block rendered in parts:
    // The block-rate work at a block's start: one glide step over num_samples frames and the
    // master envelope's times and level from the LFOs.
    void advance_block_rate(int num_samples);
    // The renderer's inputs from the voice's fields, all but the length and the envelopes.
    void fill_inputs(VoiceRenderInputs& in) const;
    // The next num_samples frames of the four envelopes, into the voice's scratch, pointed at
    // by `in` (which also takes the length).
    void render_envelopes(int num_samples, VoiceRenderInputs& in);
    // The carried render state in the voice's fields, and back.
    void load_state(VoiceRenderState& state) const;
    void store_state(const VoiceRenderState& state);
    // Frees the voice when its master envelope has ended and `peak`, its loudest sample over
    // the block, is below the silence threshold.
    void free_if_silent(float peak);

    void trigger_note();
    void release_note();

    // Writes one plain field: integer fields take the value truncated toward zero (saturating at
    // the type's range), booleans take value != 0.
    void set_field(const VoiceField& field, double value);

  private:
    // Per-block envelope scratch: the audio thread's alone.
    std::vector<float> op_env_[kNumOperators], env_master_;
};

// The largest magnitude among count samples (0 for none); a NaN does not count.
float block_peak(const float* samples, int count);

// Renders the blocks of count voices into out[k] (2 × num_samples floats each): the same as
// generate_samples on each voice in turn (silence for an idle one), with the voices that suit
// them rendered together in vector lanes.
void generate_voice_blocks(FMSynth* const* voices, int count, int num_samples, float* const* out,
                           VoiceLaneRenderer& lanes, SimdPath path = chosen_simd_path());

}  // namespace zarvo
