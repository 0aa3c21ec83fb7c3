// Where each operator's and each LFO's public fields live in a voice, so code that treats the
// three operators (or LFOs) alike runs in loops, and code that writes one of them names it with a
// member pointer the compiler checks.
#pragma once

#include "engine/fm_synth.h"

namespace zarvo {

struct OperatorFields {
    double FMSynth::*frequency;
    double FMSynth::*wave_morph;
    double FMSynth::*fold;
    double FMSynth::*amplitude;
    double FMSynth::*pan;
    double FMSynth::*phase;
    double FMSynth::*fb_state;
    ADSREnvelope FMSynth::*adsr;
    int FMSynth::*cents;
    bool FMSynth::*fixed_mode;
    double FMSynth::*fixed_freq;
};

inline constexpr OperatorFields kOperatorFields[kNumOperators] = {
    {&FMSynth::osc1_frequency, &FMSynth::osc1_wave_morph, &FMSynth::osc1_fold,
     &FMSynth::osc1_amplitude, &FMSynth::osc1_pan, &FMSynth::osc1_phase, &FMSynth::fb_state_o1,
     &FMSynth::osc1_adsr, &FMSynth::osc1_cents, &FMSynth::osc1_fixed_mode,
     &FMSynth::osc1_fixed_freq},
    {&FMSynth::osc2_frequency, &FMSynth::osc2_wave_morph, &FMSynth::osc2_fold,
     &FMSynth::osc2_amplitude, &FMSynth::osc2_pan, &FMSynth::osc2_phase, &FMSynth::fb_state_o2,
     &FMSynth::osc2_adsr, &FMSynth::osc2_cents, &FMSynth::osc2_fixed_mode,
     &FMSynth::osc2_fixed_freq},
    {&FMSynth::osc3_frequency, &FMSynth::osc3_wave_morph, &FMSynth::osc3_fold,
     &FMSynth::osc3_amplitude, &FMSynth::osc3_pan, &FMSynth::osc3_phase, &FMSynth::fb_state_o3,
     &FMSynth::osc3_adsr, &FMSynth::osc3_cents, &FMSynth::osc3_fixed_mode,
     &FMSynth::osc3_fixed_freq},
};

struct LfoFields {
    double FMSynth::*frequency;
    double FMSynth::*depth;
    int FMSynth::*target;
    double FMSynth::*phase;
    double FMSynth::*shape;        // null for LFO 3
    double FMSynth::*quantize;     // null for LFO 3
    bool FMSynth::*retrig;         // null for LFO 3
    double FMSynth::*start_phase;  // null for LFO 3
};

inline constexpr LfoFields kLfoFields[kNumLfos] = {
    {&FMSynth::lfo_frequency, &FMSynth::lfo_depth, &FMSynth::lfo_target, &FMSynth::lfo_phase,
     &FMSynth::lfo_shape, &FMSynth::lfo_quantize, &FMSynth::lfo_retrig, &FMSynth::lfo_start_phase},
    {&FMSynth::lfo2_frequency, &FMSynth::lfo2_depth, &FMSynth::lfo2_target, &FMSynth::lfo2_phase,
     &FMSynth::lfo2_shape, &FMSynth::lfo2_quantize, &FMSynth::lfo2_retrig,
     &FMSynth::lfo2_start_phase},
    {&FMSynth::lfo3_frequency, &FMSynth::lfo3_depth, &FMSynth::lfo3_target, &FMSynth::lfo3_phase,
     nullptr, nullptr, nullptr, nullptr},
};

// True for the three operators' cents fields, whose change retunes a voice.
bool is_cents_field(const VoiceField& field);

}  // namespace zarvo
