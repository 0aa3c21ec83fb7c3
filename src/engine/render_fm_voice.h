// One block of one voice: three operators joined by one of sixteen algorithms, with feedback,
// envelopes, linear pan and per-sample modulation by three LFOs. Keeps no state of its own.
#pragma once

namespace zarvo {

inline constexpr int kNumOperators = 3;  // A, B, C at index 0, 1, 2
inline constexpr int kNumLfos = 3;       // LFO 1, 2 (shaped) and 3 (sample and hold)

// Everything the renderer reads for one block. Envelope arrays hold at least num_samples levels.
struct VoiceRenderInputs {
    int num_samples = 0;
    // Per operator
    double freq[kNumOperators] = {0, 0, 0};        // Hz
    double wave_morph[kNumOperators] = {0, 0, 0};  // 0..12
    double fold[kNumOperators] = {0, 0, 0};        // 0..1
    double amp[kNumOperators] = {0, 0, 0};         // operator levels
    double pan[kNumOperators] = {0.5, 0.5, 0.5};   // 0 left, 1 right
    const float* env[kNumOperators] = {nullptr, nullptr, nullptr};
    const float* master_env = nullptr;

    double fm_amount = 0;  // as set; the renderer uses limited_fm_amount
    // 0..1; balances the two heard operators of algorithms 2, 9, 10, 13 and 14 (see the table)
    double mix_level = 0.5;
    int sample_rate = 44100;
    double limited_fm_amount = 0;  // FM amount after the voice's Nyquist limit
    double feedback_amount = 0;    // 0..1

    // Per LFO; shape and quantizer belong to the shaped LFOs 1 and 2
    double lfo_freq[kNumLfos] = {0, 0, 0};  // Hz
    double lfo_depth[kNumLfos] = {0, 0, 0};
    int lfo_target[kNumLfos] = {0, 0, 0};  // LFOTarget numbers
    double lfo_shape[2] = {0, 0};          // 0..8
    double lfo_quantize[2] = {0, 0};       // 0..1
    // LFO 3 (sample and hold)
    bool lfo3_loop_enabled = false;
    long long lfo3_loop_seed = 0;
    double lfo3_tension = 0;  // 0..1
    long long lfo3_loop_steps = 16;
    bool lfo3_unipolar = false;

    int algorithm = 0;
};

// State carried from block to block; the renderer reads it at the block start and leaves the
// block-end values in it.
struct VoiceRenderState {
    double phase[kNumOperators] = {0, 0, 0};  // operator phases, radians
    double lfo_phase[kNumLfos] = {0, 0, 0};   // radians
    double lfo3_held_val = 0;
    long long lfo3_step_index = 0;
    double lfo3_smooth_val = 0;                  // LFO 3's glided output
    double fb_state[kNumOperators] = {0, 0, 0};  // feedback memories of A, B, C
};

// Renders in.num_samples frames into out (interleaved left, right: 2 × num_samples floats).
void render_fm_voice_jit(const VoiceRenderInputs& in, VoiceRenderState& state, float* out);

// The same with the LFOs already run (voice_modulation::run_voice_lfos): lfo_rows[k] holds LFO
// k's output for each of the in.num_samples frames, or is null when LFO k reaches no voice value.
// Uses and updates only the operator phases and feedback memories of `state`. A block rendered
// in parts this way, each part's rows and envelopes taken from where the last one ended, gives
// the bits of one render_fm_voice_jit call over the whole block.
void render_fm_voice_operators_jit(const VoiceRenderInputs& in, VoiceRenderState& state,
                                   const double* const* lfo_rows, float* out);

}  // namespace zarvo
