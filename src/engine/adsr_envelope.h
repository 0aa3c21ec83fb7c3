// Attack–decay–sustain–release envelope with exponential stages, computed a block at a time.
#pragma once

#include <vector>

namespace zarvo {

enum class EnvelopeState { idle, attack, decay, sustain, release };

// Fields are public: the panic reset writes state, current_level and samples_in_state, and the
// parameter handlers write the times and levels at any moment (under the synthesizer mutex).
class ADSREnvelope {
  public:
    explicit ADSREnvelope(int sample_rate = 44100);

    int sample_rate;       // Hz
    double attack = 0.1;   // seconds
    double decay = 0.2;    // seconds
    double sustain = 0.7;  // level 0..1
    double release = 0.5;  // seconds
    EnvelopeState state = EnvelopeState::idle;
    double current_level = 0.0;  // level of the last sample produced
    long long samples_in_state = 0;
    long long total_samples_in_state = 0;  // stage length in samples, fixed when the stage starts
    double release_start_level = 0.0;
    double attack_curve = 4.0;  // steepness k of the exponential stages
    double decay_curve = 4.0;
    double release_curve = 4.0;

    void trigger();          // note-on: attack from level 0, whatever the level was
    void release_trigger();  // note-off: release from the current level; ignored when idle
    bool is_active() const { return state != EnvelopeState::idle; }

    // Writes num_samples levels into out (no allocation); the real-time form.
    void process_block(int num_samples, float* out);
    // Convenience form that returns a fresh array.
    std::vector<float> process_block(int num_samples);

    // Stage length for a time in seconds: max(1, truncation of time × sample_rate).
    long long stage_samples(double seconds) const;
};

const char* envelope_state_name(EnvelopeState state);  // "idle", "attack", …

}  // namespace zarvo
