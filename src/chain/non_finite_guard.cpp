/*
 * Non-finite values are removed both from rendered samples and from the state carried into the
 * next block. The sample scan runs first, since its result tells the voice restart whether the
 * block was bad; the filter's memory is checked separately, after the filter has run.
 */
#include "chain/non_finite_guard.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace zarvo {

namespace {

bool all_finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// One bad level zeroes both, but the envelope's stage and sample count stay.
void restart_envelope_level(ADSREnvelope& env) {
    if (std::isfinite(env.current_level) && std::isfinite(env.release_start_level)) return;
    env.current_level = 0.0;
    env.release_start_level = 0.0;
}

}  // namespace

bool silence_non_finite(float* samples, int count) {
    // Through the bits, without a branch, so the loop runs in vectors: a float is non-finite when
    // its exponent bits are all ones, and such a sample becomes +0.
    constexpr std::uint32_t kExponent = 0x7f800000u;
    std::uint32_t found = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t b = std::bit_cast<std::uint32_t>(samples[i]);
        const std::uint32_t bad = (b & kExponent) == kExponent ? ~0u : 0u;
        samples[i] = std::bit_cast<float>(b & ~bad);
        // Stays all ones after the first bad sample.
        found |= bad;
    }
    return found != 0;
}

void restart_poisoned_voice(FMSynth& v, bool block_poisoned) {
    const bool state_finite = all_finite(
        {v.osc1_phase, v.osc2_phase, v.osc3_phase, v.lfo_phase, v.lfo2_phase, v.lfo3_phase,
         v.lfo3_held_val, v.lfo3_smooth_val, v.fb_state_o1, v.fb_state_o2, v.fb_state_o3});
    // A bad block clears these memories even when they all still read finite.
    if (block_poisoned || !state_finite) {
        v.osc1_phase = v.osc2_phase = v.osc3_phase = 0.0;
        v.lfo_phase = v.lfo2_phase = v.lfo3_phase = 0.0;
        v.lfo3_held_val = v.lfo3_smooth_val = 0.0;
        v.fb_state_o1 = v.fb_state_o2 = v.fb_state_o3 = 0.0;
    }
    // Tested apart from the block's result, so a finite glide continues undisturbed.
    if (!std::isfinite(v.current_base_freq)) {
        v.current_base_freq = v.target_base_freq;
        v.recalc_frequencies();
    }
    // Each envelope is judged alone: a bad block leaves finite levels unchanged.
    for (ADSREnvelope* env : {&v.envelope, &v.osc1_adsr, &v.osc2_adsr, &v.osc3_adsr})
        restart_envelope_level(*env);
}

void restart_poisoned_filter(DJFilter& filter) {
    float* first = &filter.state[0][0];
    // The rows are contiguous, 2 × 16 = 32 floats, so one bad value clears both channels.
    float* last = first + std::size(filter.state) * std::size(filter.state[0]);
    if (std::all_of(first, last, [](float s) { return std::isfinite(s); })) return;
    std::fill(first, last, 0.0f);
}

}  // namespace zarvo
