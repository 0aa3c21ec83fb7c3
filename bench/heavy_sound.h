// The costliest sound the dashboard can make: feedback algorithm, morphs deep in the irregular,
// rectified and pulse banks with folding, all three LFOs busy on per-sample targets, ping-pong
// delay, a steep filter and the compressor. Set before the synthesizer renders (no lock taken).
#pragma once

#include "chain/poly_fm_synth.h"
#include "engine/tuning.h"

namespace zarvo::bench {

inline void make_heavy(PolyFMSynth& s) {
    const struct {
        VoiceField field;
        double value;
    } settings[] = {
        {&FMSynth::algorithm, 8},           {&FMSynth::osc1_wave_morph, 10.5},
        {&FMSynth::osc2_wave_morph, 7.5},   {&FMSynth::osc3_wave_morph, 4.5},
        {&FMSynth::osc1_fold, 0.6},         {&FMSynth::osc2_fold, 0.4},
        {&FMSynth::osc3_fold, 0.7},         {&FMSynth::lfo_target, OSC1_SHAPE},
        {&FMSynth::lfo_depth, 0.5},         {&FMSynth::lfo_shape, 6.5},
        {&FMSynth::lfo_frequency, 3.0},     {&FMSynth::lfo_quantize, 0.5},
        {&FMSynth::lfo2_target, FM_AMOUNT}, {&FMSynth::lfo2_depth, 0.6},
        {&FMSynth::lfo2_shape, 7.5},        {&FMSynth::lfo2_frequency, 5.0},
        {&FMSynth::lfo2_quantize, 0.3},     {&FMSynth::lfo3_target, OSC2_PAN},
        {&FMSynth::lfo3_depth, 0.5},        {&FMSynth::lfo3_frequency, 8.0},
        {&FMSynth::lfo3_tension, 0.5},      {&FMSynth::lfo3_loop_enabled, 1},
    };
    for (const auto& p : settings) s.update_all_voices(p.field, p.value);
    for (auto& v : s.voices) {
        v.fm_amount = 2.0;
        v.feedback_amount = 0.7;
    }
    s.delay.mix = 0.4;
    s.delay.ping_pong = true;
    s.set_filter(-0.2);
    s.set_filter_order(4);
    s.compressor.auto_makeup = true;
}

// The costliest single voice: cross-modulating operators, the three shaped banks with folding,
// all three LFOs routed, irregular LFO shapes and the quantizer.
inline void make_heavy_voice(FMSynth& voice) {
    voice.algorithm = 8;
    voice.fm_amount = 2.0;
    voice.osc1_wave_morph = 10.5;  // "Irregular"
    voice.osc2_wave_morph = 7.5;   // "Rectify"
    voice.osc3_wave_morph = 4.5;   // "Pulse"
    voice.osc1_fold = 0.3;
    voice.osc2_fold = 0.5;
    voice.osc3_fold = 0.2;
    voice.lfo_target = OSC1_SHAPE;
    voice.lfo_shape = 6.5;
    voice.lfo_depth = 0.3;
    voice.lfo_frequency = 3.0;
    voice.lfo_quantize = 0.5;
    voice.lfo2_target = FM_AMOUNT;
    voice.lfo2_shape = 7.5;
    voice.lfo2_depth = 0.05;
    voice.lfo2_quantize = 0.2;
    voice.lfo3_target = OSC2_PAN;
    voice.lfo3_depth = 0.4;
    voice.lfo3_frequency = 8.0;
    voice.lfo3_tension = 0.5;
}

// Six keys held at once, the way the measurements and benchmarks play them.
inline constexpr const char* kSixKeys[] = {"z", "x", "c", "v", "b", "n"};
inline constexpr double kSixFreqs[] = {130.81, 164.81, 196.0, 261.63, 329.63, 392.0};

}  // namespace zarvo::bench
