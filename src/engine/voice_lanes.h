// Several voices' blocks at once, one voice per vector lane: the same operation sequence runs in
// every lane, so each voice gets exactly the bits render_fm_voice_jit gives it alone. Voices that
// share an algorithm and LFO routing run in lanes, whatever their operator shapes (each lane picks
// its own); a voice without such a partner renders on its own.
#pragma once

#include <vector>

#include "engine/render_fm_voice.h"
#include "engine/simd_path.h"

namespace zarvo {

class VoiceLaneRenderer {
  public:
    static constexpr int kMaxVoices = 32;  // voices beyond this render on their own

    VoiceLaneRenderer();

    // Renders the blocks of count voices (all of one length) into out[k] (2 × num_samples
    // floats each), as render_fm_voice_jit would voice after voice: the same bits, and the LFOs
    // draw from the random source in voice order. Allocates only for a block longer than any
    // before.
    void render(int count, const VoiceRenderInputs* const* in, VoiceRenderState* const* state,
                float* const* out, SimdPath path = chosen_simd_path());

    // The same with the LFOs already run: lfo_rows[3k + j] holds LFO j's output for each frame
    // of voice k's block, or is null when LFO j reaches no voice value of it (see
    // render_fm_voice_operators_jit). Uses and updates only the operator phases and feedback
    // memories of each state.
    void render_operators(int count, const VoiceRenderInputs* const* in,
                          VoiceRenderState* const* state, const double* const* lfo_rows,
                          float* const* out, SimdPath path = chosen_simd_path());

  private:
    // The lane passes of the voices that have a group (`group` as chosen for `in`).
    void run_passes(int count, const VoiceRenderInputs* const* in, VoiceRenderState* const* state,
                    const double* const* lfo_rows, float* const* out, const int* group,
                    SimdPath path);

    std::vector<double> lfo_;    // per lane voice: three rows of LFO outputs, one per sample
    std::vector<double> lanes_;  // one pass's envelope and LFO values, interleaved by lane
};

// Whether the n values of an envelope block all equal the first (the sustain, or silence): such a
// block is read as one value. A NaN anywhere means it does not.
bool holds_level(const float* e, int n);

}  // namespace zarvo
