/*
 * Applies the gathered writes in the order they were set, then retunes; an empty batch takes no
 * lock.
 */
#include "params/voice_write_batch.h"

#include <mutex>

namespace zarvo {

VoiceWriteBatch::~VoiceWriteBatch() {
    if (writes_.empty() && !retune_) return;
    std::lock_guard lock(synth_.mutex);
    for (const Write& w : writes_) synth_._update_all_voices(w.field, w.value);
    if (retune_) {
        for (FMSynth& voice : synth_.voices) voice.recalc_frequencies();
    }
}

}  // namespace zarvo
