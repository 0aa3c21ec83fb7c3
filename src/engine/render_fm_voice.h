// One block of one voice: three operators joined by one of sixteen algorithms, with feedback,
// envelopes, linear pan and per-sample modulation by three LFOs. Keeps no state of its own.
#pragma once

namespace zarvo {

// Everything the renderer reads for one block. Envelope arrays hold at least num_samples levels.
struct VoiceRenderInputs {
    int num_samples = 0;
    double osc1_freq = 0, osc2_freq = 0, osc3_freq = 0;                    // Hz
    double osc1_wave_morph = 0, osc2_wave_morph = 0, osc3_wave_morph = 0;  // 0..12
    double osc1_fold = 0, osc2_fold = 0, osc3_fold = 0;                    // 0..1
    double osc1_amp = 0, osc2_amp = 0, osc3_amp = 0;                       // operator levels
    double osc1_pan = 0.5, osc2_pan = 0.5, osc3_pan = 0.5;                 // 0 left, 1 right
    const float* osc1_env_arr = nullptr;
    const float* osc2_env_arr = nullptr;
    const float* osc3_env_arr = nullptr;
    const float* master_env_arr = nullptr;
    double fm_amount = 0;  // as set; the renderer uses limited_fm_amount
    // 0..1; balances the two heard operators of algorithms 2, 9, 10, 13 and 14 (see the .cpp)
    double mix_level = 0.5;
    int sample_rate = 44100;
    double limited_fm_amount = 0;  // FM amount after the voice's Nyquist limit
    double feedback_amount = 0;    // 0..1

    double lfo_freq = 0, lfo_depth = 0, lfo_shape = 0, lfo_quantize = 0;  // LFO 1
    int lfo_target = 0;
    double lfo2_freq = 0, lfo2_depth = 0, lfo2_shape = 0, lfo2_quantize = 0;  // LFO 2
    int lfo2_target = 0;
    double lfo3_freq = 0, lfo3_depth = 0;  // LFO 3 (sample and hold)
    int lfo3_target = 0;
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
    double osc1_phase = 0, osc2_phase = 0, osc3_phase = 0;  // radians
    double lfo_phase = 0, lfo2_phase = 0, lfo3_phase = 0;   // radians
    double lfo3_held_val = 0;
    long long lfo3_step_index = 0;
    double lfo3_smooth_val = 0;                                // LFO 3's glided output
    double fb_state_o1 = 0, fb_state_o2 = 0, fb_state_o3 = 0;  // feedback memories of A, B, C
};

// Renders in.num_samples frames into out (interleaved left, right: 2 × num_samples floats).
void render_fm_voice_jit(const VoiceRenderInputs& in, VoiceRenderState& state, float* out);

}  // namespace zarvo
