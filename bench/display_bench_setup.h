// The busy dashboard that the display benchmarks share: six held notes, all three LFOs routed
// to knob targets, oscillator banks whose previews cost the most.
#pragma once

#include "chain/poly_fm_synth.h"
#include "params/parameter_set.h"

namespace zarvo::bench {

// The targets, parameter names and ranges of the three modulated knobs.
struct RoutedControl {
    const char* target;
    const char* param;
    double lo, hi;
};
inline constexpr RoutedControl routed_controls[3] = {
    {"Osc1 Shape", "osc1_wave_morph", 0.0, 3.0},
    {"FM Amount", "fm", 0.0, 10.0},
    {"Osc2 Pan", "osc2_pan", 0.0, 1.0},
};

inline void route_three_lfos(ParameterSet& v) {
    v["lfo_target"].set(routed_controls[0].target);
    v["lfo_depth"].set(0.5);
    v["lfo1_shape_bank"].set("Irregular");
    v["lfo_shape"].set(1.5);
    v["lfo_quantize"].set(0.4);
    v["lfo2_target"].set(routed_controls[1].target);
    v["lfo2_depth"].set(0.4);
    v["lfo3_target"].set(routed_controls[2].target);
    v["lfo3_depth"].set(0.5);
    v["osc1_wave_bank"].set("Irregular");
    v["osc2_wave_bank"].set("Rectify");
    v["osc3_fold"].set(0.5);
}

inline void hold_six_notes(PolyFMSynth& synth) {
    const char* keys[] = {"z", "x", "c", "v", "b", "n"};
    const double freqs[] = {130.81, 164.81, 196.0, 261.63, 329.63, 392.0};
    for (int i = 0; i < 6; ++i) synth.trigger_note(keys[i], freqs[i]);
}

}  // namespace zarvo::bench
