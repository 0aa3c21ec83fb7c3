// Voice-field writes gathered while a handler reads its parameters, then applied to every voice
// under one hold of the synthesizer's mutex, so the audio thread never renders a block that has
// half of one handler's change.
#pragma once

#include <vector>

#include "chain/poly_fm_synth.h"

namespace zarvo {

class VoiceWriteBatch {
  public:
    explicit VoiceWriteBatch(PolyFMSynth& synth) : synth_(synth) {}
    // Applies what was gathered, also when a parameter read threw part-way: the writes gathered
    // before the failure land, as they would have one by one.
    ~VoiceWriteBatch();
    VoiceWriteBatch(const VoiceWriteBatch&) = delete;
    VoiceWriteBatch& operator=(const VoiceWriteBatch&) = delete;

    void set(const VoiceField& field, double value) { writes_.push_back({field, value}); }
    // Every voice recomputes its operator frequencies after the writes, within the same hold.
    void retune_after() { retune_ = true; }

  private:
    struct Write {
        VoiceField field;
        double value;
    };
    PolyFMSynth& synth_;
    std::vector<Write> writes_;
    bool retune_ = false;
};

}  // namespace zarvo
