// Block-boundary guards that keep one bad value (a NaN rate, a note at an absurd pitch) from
// poisoning the instrument for good: non-finite samples leave a voice's block as silence, and
// carried states that became non-finite start again from zero. They allocate nothing and run
// on the audio thread, under the synthesizer mutex.
#pragma once

#include "chain/dj_filter.h"
#include "engine/fm_synth.h"

namespace zarvo {

// Sets every NaN or infinite sample to 0; returns whether there was any.
bool silence_non_finite(float* samples, int count);

// Restarts the voice's carried render state (operator, LFO and feedback memories, envelope
// levels) from zero when `block_poisoned` or when any of it is no longer finite, so the next
// block renders cleanly once the values feeding it are good again.
void restart_poisoned_voice(FMSynth& voice, bool block_poisoned);

// The filter's memory, cleared when any of it is no longer finite.
void restart_poisoned_filter(DJFilter& filter);

}  // namespace zarvo
