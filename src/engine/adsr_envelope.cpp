/*
 * Produces envelope levels block by block from a small state machine. trigger and release_trigger
 * only set the stage, its length and its starting point; process_block then computes the samples
 * and moves attack on to decay, decay to sustain, and release to idle. Sustain lasts until a
 * release or a new trigger changes the state. The position inside a stage is kept between calls,
 * so a stage may span many blocks and one block may hold several stages.
 */
#include "engine/adsr_envelope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/fast_math.h"

namespace zarvo {

ADSREnvelope::ADSREnvelope(int sample_rate_) : sample_rate(sample_rate_) {}

long long ADSREnvelope::stage_samples(double seconds) const {
    const double samples = seconds * static_cast<double>(sample_rate);
    // Truncation, not rounding; shorter than one sample (or not a number) still lasts one sample.
    if (!(samples >= 1.0)) return 1;
    if (samples >= 9.0e18)
        return 9'000'000'000'000'000'000LL;  // beyond any run; keeps the cast defined
    return static_cast<long long>(samples);
}

void ADSREnvelope::trigger() {
    state = EnvelopeState::attack;
    samples_in_state = 0;
    total_samples_in_state = stage_samples(attack);
}

void ADSREnvelope::release_trigger() {
    if (state == EnvelopeState::idle) return;
    state = EnvelopeState::release;
    samples_in_state = 0;
    total_samples_in_state = stage_samples(release);
    // The level is copied because current_level changes as the release runs, while the curve must
    // keep scaling from one fixed start. A second call during a release starts a new full-length
    // release from the level reached.
    release_start_level = current_level;
}

void ADSREnvelope::process_block(int num_samples, float* out) {
    long long idx = 0;
    const long long n = num_samples;
    while (idx < n) {
        // Idle and sustain have no end to wait for, so each fills what is left of the block and
        // returns.
        if (state == EnvelopeState::idle) {
            std::fill(out + idx, out + n, 0.0f);
            return;
        }
        if (state == EnvelopeState::sustain) {
            // The sustain stage has no length: it fills the rest of the block.
            std::fill(out + idx, out + n, static_cast<float>(sustain));
            current_level = sustain;
            return;
        }
        const long long remaining = n - idx;
        const long long left = total_samples_in_state - samples_in_state;
        // The run stops at whichever comes first, the end of the block or of the stage. With 10
        // samples of attack left in a block of 64, this pass writes 10 and the loop goes on to
        // decay for the other 54.
        const long long count = std::min(remaining, left);
        if (count > 0) {
            const double total = static_cast<double>(total_samples_in_state);
            float* stage_out = out + idx;
            double level = current_level;
            switch (state) {
                case EnvelopeState::attack:
                    for (long long k = 0; k < count; ++k) {
                        // Progress starts at 0 and stays below 1: a stage of 4 samples uses 0,
                        // 0.25, 0.5 and 0.75.
                        const double p = static_cast<double>(samples_in_state + k) / total;
                        level = 1.0 - fast_exp(-attack_curve * p);
                        stage_out[k] = static_cast<float>(level);
                    }
                    break;
                case EnvelopeState::decay:
                    for (long long k = 0; k < count; ++k) {
                        const double p = static_cast<double>(samples_in_state + k) / total;
                        // The curve falls from full level towards sustain. Sustain is read here
                        // directly, so changing it reshapes a decay already under way, whereas a
                        // new decay time waits for the next decay.
                        level = sustain + (1.0 - sustain) * fast_exp(-decay_curve * p);
                        stage_out[k] = static_cast<float>(level);
                    }
                    break;
                default:  // release
                    for (long long k = 0; k < count; ++k) {
                        const double p = static_cast<double>(samples_in_state + k) / total;
                        level = release_start_level * fast_exp(-release_curve * p);
                        stage_out[k] = static_cast<float>(level);
                    }
                    break;
            }
            // Stored once per run, this is the level a release_trigger between blocks starts from.
            current_level = level;
            idx += count;
            samples_in_state += count;
        }
        // A stage that ends inside the block hands the rest of the block to the next stage.
        if (samples_in_state >= total_samples_in_state) {
            switch (state) {
                case EnvelopeState::attack:
                    state = EnvelopeState::decay;
                    samples_in_state = 0;
                    total_samples_in_state = stage_samples(decay);
                    break;
                case EnvelopeState::decay:
                    state = EnvelopeState::sustain;
                    samples_in_state = 0;
                    break;
                default:  // release
                    state = EnvelopeState::idle;
                    // The exponential only approaches zero, so the leftover level is cleared; the
                    // next pass of the loop fills the rest with silence.
                    current_level = 0.0;
                    break;
            }
        }
    }
}

std::vector<float> ADSREnvelope::process_block(int num_samples) {
    // A negative count gives an empty array, and the loop in the call below then does not run.
    std::vector<float> out(static_cast<std::size_t>(std::max(0, num_samples)));
    process_block(num_samples, out.data());
    return out;
}

const char* envelope_state_name(EnvelopeState state) {
    // The names must keep the order of the enum, whose value is the index; at() throws for a value
    // outside the table.
    static constexpr std::array<const char*, 5> names = {"idle", "attack", "decay", "sustain",
                                                         "release"};
    return names.at(static_cast<std::size_t>(state));
}

}  // namespace zarvo
