#include "params/param_ranges.h"

#include <array>

namespace zarvo {

namespace {

struct RangeRow {
    std::string_view parameter;
    ParamRange range;
};

// One row per parameter, grouped as the dashboard shows them.
constexpr std::array kRanges = std::to_array<RangeRow>({
    // Global, FM panel and mixer
    {"vol", {0.0, 1.0}},
    {"mix", {0.0, 1.0}},
    {"fm", {0.0, 20.0}},
    {"feedback", {0.0, 1.0}},
    {"algorithm", {0.0, 15.0}},  // the algorithm list
    {"ratio", {0.0, 5.0}},
    {"main_filter", {-1.0, 1.0}},
    {"filter_res", {0.5, 25.0}},
    {"filter_order", {1.0, 4.0}},  // the slope menu, 12 to 48 dB
    // Oscillators: shape, fold, fine tuning, envelope faders, the Freq knob, mixer level and pan
    {"osc1_wave_morph", {0.0, 3.0}},
    {"osc2_wave_morph", {0.0, 3.0}},
    {"osc3_wave_morph", {0.0, 3.0}},
    {"osc1_fold", {0.0, 1.0}},
    {"osc2_fold", {0.0, 1.0}},
    {"osc3_fold", {0.0, 1.0}},
    {"osc1_fine", {-100.0, 100.0}},
    {"osc2_fine", {-100.0, 100.0}},
    {"osc3_fine", {-100.0, 100.0}},
    {"osc1_freq_hz", {20.0, 20000.0}},
    {"osc2_freq_hz", {20.0, 20000.0}},
    {"osc3_freq_hz", {20.0, 20000.0}},
    {"osc1_amp", {0.0, 1.0}},
    {"osc2_amp", {0.0, 1.0}},
    {"osc3_amp", {0.0, 1.0}},
    {"osc1_pan", {0.0, 1.0}},
    {"osc2_pan", {0.0, 1.0}},
    {"osc3_pan", {0.0, 1.0}},
    {"osc1_atk", {0.01, 2.0}},
    {"osc2_atk", {0.01, 2.0}},
    {"osc3_atk", {0.01, 2.0}},
    {"mst_atk", {0.01, 2.0}},
    {"osc1_dec", {0.01, 2.0}},
    {"osc2_dec", {0.01, 2.0}},
    {"osc3_dec", {0.01, 2.0}},
    {"mst_dec", {0.01, 2.0}},
    {"osc1_sus", {0.0, 1.0}},
    {"osc2_sus", {0.0, 1.0}},
    {"osc3_sus", {0.0, 1.0}},
    {"mst_sus", {0.0, 1.0}},
    {"osc1_rel", {0.05, 5.0}},
    {"osc2_rel", {0.05, 5.0}},
    {"osc3_rel", {0.05, 5.0}},
    {"mst_rel", {0.05, 5.0}},
    // LFO 1 (0.1 to 20 Hz, "Ultra Low" 0 to 1 Hz) and LFO 2 (up to 200 Hz, "Low" up to 20 Hz)
    {"lfo_freq", {0.0, 20.0}},
    {"lfo2_freq", {0.01, 200.0}},
    {"lfo_depth", {0.0, 1.0}},
    {"lfo2_depth", {0.0, 1.0}},
    {"lfo_shape", {0.0, 2.0}},
    {"lfo2_shape", {0.0, 2.0}},
    {"lfo_start_phase", {0.0, 0.95}},
    {"lfo2_start_phase", {0.0, 0.95}},
    {"lfo_quantize", {0.0, 1.0}},
    {"lfo2_quantize", {0.0, 1.0}},
    // LFO 3; its loop step count follows Loop Len × Rate, at least one step
    {"lfo3_freq", {0.1, 20.0}},
    {"lfo3_depth", {0.0, 1.0}},
    {"lfo3_tension", {0.0, 1.0}},
    {"lfo3_loop_len", {0.1, 3.0}},
    {"lfo3_loop_steps", {1.0, 60.0}},
    // Performance: glide, the octave's "+" and "-", arpeggiator rate and octave list
    {"legato_glide", {0.0, 1.0}},
    {"octave", {0.0, 8.0}},
    {"arp_rate", {1.0, 20.0}},
    {"arp_oct", {1.0, 5.0}},
    // Delay and compressor
    {"delay_time1", {10.0, 2000.0}},
    {"delay_time2", {10.0, 2000.0}},
    {"delay_feedback", {0.0, 0.95}},
    {"delay_mix", {0.0, 0.5}},
    {"comp_thresh", {-60.0, 0.0}},
    {"comp_ratio", {1.0, 20.0}},
    {"comp_attack", {0.001, 0.2}},
    {"comp_release", {0.01, 1.0}},
    {"comp_makeup", {0.0, 24.0}},
});

}  // namespace

std::optional<ParamRange> param_range(std::string_view parameter) {
    for (const RangeRow& row : kRanges)
        if (row.parameter == parameter) return row.range;
    return std::nullopt;
}

}  // namespace zarvo
