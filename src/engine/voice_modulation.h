// The renderer's modulation stage: three LFOs per voice, their routing into modulation sums by
// target number, and the per-sample values of the voice that those sums move.
#pragma once

#include <algorithm>
#include <limits>

#include "engine/basic_wave.h"
#include "engine/fast_math.h"
#include "engine/render_fm_voice.h"
#include "engine/voice_shapes.h"

namespace zarvo::voice_modulation {

// Modulation sums an LFO can feed inside the renderer. kIgnored collects the contributions of
// targets applied elsewhere (master envelope, delay, filter) or nowhere, so routing never branches.
enum Slot : int {
    kFreq1,
    kFreq2,
    kFreq3,
    kShape1,
    kShape2,
    kShape3,
    kFold1,
    kFold2,
    kFold3,
    kLevel1,
    kLevel2,
    kLevel3,
    kPan1,
    kPan2,
    kPan3,
    kFm,
    kFeedback,
    kMix,
    kGain,
    kLfoRate1,
    kLfoRate2,
    kLfoRate3,  // from here on the LFOs' own values
    kLfoDepth1,
    kLfoDepth2,
    kLfoDepth3,
    kLfoShape1,
    kLfoShape2,
    kIgnored,
    kNumSlots
};

inline bool is_voice_slot(int slot) {
    return slot < kLfoRate1;
}
inline bool is_lfo_slot(int slot) {
    return slot >= kLfoRate1 && slot < kIgnored;
}

struct Route {
    int slot = kIgnored;
    double scale = 0.0;  // LFO output × scale is added to the slot's sum
};

// Where target number `target` sends an LFO's output; unknown numbers go nowhere.
Route route_for(int target);

// Every voice value an LFO can move, as it stands for the current sample. With no LFO routed to
// the voice these hold for the whole block; otherwise each sample refreshes only the values its
// LFOs move.
struct VoiceValues {
    double freq[3];                   // Hz, may be 0 or negative
    double fold[3];                   // 0..1
    double level[3];                  // >= 0
    double pan[3];                    // 0..1
    double fm;                        // >= 0
    double fb;                        // 0..1
    double gain;                      // >= 0
    double mix;                       // 0..1
    voice_shapes::ShapePlan plan[3];  // operator shapes
    double morph[3];                  // the morph positions the plans were made for
};

// The values with every sum at 0.
VoiceValues unmodulated_voice(const VoiceRenderInputs& in);

// Recomputes the voice value that sum `slot` feeds. A shape is re-planned only when its position
// has changed (a quantized LFO moves it in steps).
[[gnu::always_inline]] inline void apply_voice_slot(int slot, double sum,
                                                    const VoiceRenderInputs& in, VoiceValues& v) {
    using voice_shapes::clamp_value;
    switch (slot) {
        case kFreq1:
            v.freq[0] = in.osc1_freq * (1.0 + sum);
            break;
        case kFreq2:
            v.freq[1] = in.osc2_freq * (1.0 + sum);
            break;
        case kFreq3:
            v.freq[2] = in.osc3_freq * (1.0 + sum);
            break;
        case kShape1:
        case kShape2:
        case kShape3: {
            const int n = slot - kShape1;
            const double base =
                n == 0 ? in.osc1_wave_morph : (n == 1 ? in.osc2_wave_morph : in.osc3_wave_morph);
            const double morph = clamp_value(base + sum, 0.0, 12.0);
            if (morph != v.morph[n]) {
                v.morph[n] = morph;
                v.plan[n] = voice_shapes::plan_operator_shape(morph);
            }
            break;
        }
        case kFold1:
            v.fold[0] = clamp_value(in.osc1_fold + sum, 0.0, 1.0);
            break;
        case kFold2:
            v.fold[1] = clamp_value(in.osc2_fold + sum, 0.0, 1.0);
            break;
        case kFold3:
            v.fold[2] = clamp_value(in.osc3_fold + sum, 0.0, 1.0);
            break;
        case kLevel1:
            v.level[0] = std::max(0.0, in.osc1_amp * (1.0 + sum));
            break;
        case kLevel2:
            v.level[1] = std::max(0.0, in.osc2_amp * (1.0 + sum));
            break;
        case kLevel3:
            v.level[2] = std::max(0.0, in.osc3_amp * (1.0 + sum));
            break;
        case kPan1:
            v.pan[0] = clamp_value(in.osc1_pan + sum, 0.0, 1.0);
            break;
        case kPan2:
            v.pan[1] = clamp_value(in.osc2_pan + sum, 0.0, 1.0);
            break;
        case kPan3:
            v.pan[2] = clamp_value(in.osc3_pan + sum, 0.0, 1.0);
            break;
        case kFm:
            v.fm = std::max(0.0, in.limited_fm_amount + sum);
            break;
        case kFeedback:
            v.fb = clamp_value(in.feedback_amount + sum, 0.0, 1.0);
            break;
        case kGain:
            v.gain = std::max(0.0, 1.0 + sum);
            break;
        case kMix:
            v.mix = clamp_value(in.mix_level + sum, 0.0, 1.0);
            break;
        default:
            break;
    }
}

// The three LFOs of one voice through one block: LFO 1 and 2 shaped (with the quantizer), LFO 3
// sample-and-hold (loop, seed, tension, unipolar, feedback factor). Each call of run() produces
// the outputs m1, m2, m3 (value × depth) of the next samples and advances the LFOs past them.
// Rate modulation acts on the sample's own phase advance, depth and shape modulation from the
// next sample on; both start afresh with every block, as does LFO 3's feedback factor.
class LfoStage {
  public:
    LfoStage(const VoiceRenderInputs& in, const VoiceRenderState& state);

    // Writes count outputs to each of m1, m2, m3 (each may be null when its LFO is not routed).
    void run(int count, double* m1, double* m2, double* m3);

    // The carried LFO state at the end of what has run.
    void store(VoiceRenderState& state) const;

    Route route[3];
    bool any_voice_route = false;  // some LFO reaches a voice value

  private:
    void run_coupled(int count, double* m1, double* m2, double* m3);
    void run_rest(int count, bool advance1, bool advance2, double* m3);
    void new_held_value();
    void apply_lfo_slot(int slot, double sum);
    double shaped_output(int k, double phase) const;
    double2 shaped_output2(int k, double2 phases) const;

    const VoiceRenderInputs& in_;
    double dt_;             // seconds per sample
    bool coupled_;          // some LFO moves an LFO's rate, depth or shape
    bool started_ = false;  // the block's first sample has run
    double phase_[3];       // radians
    double rate_[3];        // Hz, effective
    double depth_[3];       // effective, from the next sample on
    double depth_rest_[3];  // the depth after the first sample when nothing modulates it
    voice_shapes::ShapePlan plan_[2];
    double shape_[2];       // the shape positions the plans were made for
    bool quantize_[2];      // quantizer above 0.001
    double steps_[2];       // quantizer steps: 2 at amount 1, just under 32 near 0
    double held_, smooth_;  // LFO 3 held and glided values
    long long step_;        // LFO 3 loop step
    double prev3_ = 0.0;    // LFO 3 output of the previous sample (0 at the block start)
    bool glides_;           // tension above 0.001
    double alpha_;          // glide coefficient per sample
};

// Advances a phase by one sample and wraps it once when it has passed 2π (strictly).
inline bool advance_phase(double& phase, double rate, double dt) {
    phase += TWO_PI * rate * dt;
    if (phase > TWO_PI) {
        phase -= TWO_PI;
        return true;
    }
    return false;
}

}  // namespace zarvo::voice_modulation
