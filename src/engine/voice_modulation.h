// The renderer's modulation stage: three LFOs per voice, their routing into modulation sums by
// target number, and the per-sample values of the voice that those sums move.
#pragma once

#include <algorithm>
#include <limits>

#include "engine/basic_wave.h"
#include "engine/fast_math.h"
#include "engine/lane_math.h"
#include "engine/render_fm_voice.h"
#include "engine/simd_path.h"
#include "engine/voice_shapes.h"

namespace zarvo::voice_modulation {

// Modulation sums an LFO can feed inside the renderer: per-operator sums at base + operator
// index (0, 1, 2 for A, B, C), voice-wide sums, then the LFOs' own sums at base + LFO index.
// kIgnored collects the contributions of targets applied elsewhere (master envelope, delay,
// filter) or nowhere, so routing never branches.
enum Slot : int {
    kFreq = 0,       // operator frequency, × (1 + sum)
    kShape = 3,      // operator morph position, + sum
    kFold = 6,       // operator fold, + sum
    kLevel = 9,      // operator level, × (1 + sum)
    kPan = 12,       // operator pan, + sum
    kFm = 15,        // FM amount, + sum
    kFeedback,       // feedback amount, + sum
    kMix,            // mix level, + sum
    kGain,           // voice gain 1 + sum
    kLfoRate = 19,   // LFO rate, × (1 + sum); from here on the LFOs' own values
    kLfoDepth = 22,  // LFO depth, + sum
    kLfoShape = 25,  // LFO 1 and 2 shape, + sum
    kIgnored = 27,
    kNumSlots
};

inline bool is_voice_slot(int slot) {
    return slot < kLfoRate;
}
inline bool is_lfo_slot(int slot) {
    return slot >= kLfoRate && slot < kIgnored;
}

// Samples per pass of the LFO stage; its outputs wait on the stack for the operator pass.
inline constexpr int kChunk = 256;

struct Route {
    int slot = kIgnored;
    double scale = 0.0;  // LFO output × scale is added to the slot's sum
};

// Where target number `target` sends an LFO's output; unknown numbers go nowhere.
Route route_for(int target);

// The distinct voice values that some LFO moves, in the order of the LFOs that reach them.
struct VoiceSlots {
    int slot[kNumLfos] = {0, 0, 0};
    int count = 0;
};

inline VoiceSlots voice_slots_of(const Route* route) {
    VoiceSlots moved;
    for (int k = 0; k < kNumLfos; ++k) {
        const int slot = route[k].slot;
        bool first = is_voice_slot(slot);
        for (int j = 0; j < k; ++j) first = first && route[j].slot != slot;
        if (first) moved.slot[moved.count++] = slot;
    }
    return moved;
}

// Recomputes the voice value that sum `slot` feeds from its value as set, for one voice
// (T = double) or one voice per lane (T a vector, the same operations in every lane). `set` gives
// the values as set (freq(n), morph(n), fold(n), amp(n), pan(n), fm(), fb(), mix()); `v` holds
// the effective values (freq, fold, level, pan, fm, fb, gain, mix) and takes an operator's
// moved morph position in move_shape(n, position).
template <class T, class Set, class Values>
[[gnu::always_inline]] inline void apply_slot(int slot, T sum, const Set& set, Values& v) {
    using lane_math::clamp_of;
    using lane_math::max_of;
    // One case range per operator value (a GNU extension, as are the engine's vector types); n is
    // the operator.
    switch (slot) {
        case kFreq ... kFreq + 2: {
            const int n = slot - kFreq;
            v.freq[n] = set.freq(n) * (1.0 + sum);
            break;
        }
        case kShape ... kShape + 2: {
            const int n = slot - kShape;
            v.move_shape(n, clamp_of(set.morph(n) + sum, 0.0, 12.0));
            break;
        }
        case kFold ... kFold + 2: {
            const int n = slot - kFold;
            v.fold[n] = clamp_of(set.fold(n) + sum, 0.0, 1.0);
            break;
        }
        case kLevel ... kLevel + 2: {
            const int n = slot - kLevel;
            v.level[n] = max_of(0.0, set.amp(n) * (1.0 + sum));
            break;
        }
        case kPan ... kPan + 2: {
            const int n = slot - kPan;
            v.pan[n] = clamp_of(set.pan(n) + sum, 0.0, 1.0);
            break;
        }
        case kFm:
            v.fm = max_of(0.0, set.fm() + sum);
            break;
        case kFeedback:
            v.fb = clamp_of(set.fb() + sum, 0.0, 1.0);
            break;
        case kGain:
            v.gain = max_of(0.0, 1.0 + sum);
            break;
        case kMix:
            v.mix = clamp_of(set.mix() + sum, 0.0, 1.0);
            break;
        default:
            break;
    }
}

// Every voice value an LFO can move, as it stands for the current sample. With no LFO routed to
// the voice these hold for the whole block; otherwise each sample refreshes only the values its
// LFOs move.
struct VoiceValues {
    double freq[3];                   // Hz, may be 0 or negative
    double fold[3];                   // 0..1
    double level[3];                  // >= 0
    double pan[3];                    // 0..1
    double fm;                        // >= 0
    double fb;                        // 0..1
    double gain;                      // >= 0
    double mix;                       // 0..1
    voice_shapes::ShapePlan plan[3];  // operator shapes
    double morph[3];                  // the morph positions the plans were made for

    // A shape is re-planned only when its position has changed (a quantized LFO moves it in
    // steps).
    [[gnu::always_inline]] void move_shape(int n, double position) {
        if (position != morph[n]) {
            morph[n] = position;
            plan[n] = voice_shapes::plan_operator_shape(position);
        }
    }
};

// One voice's values as set, as apply_slot reads them.
struct VoiceSetValues {
    const VoiceRenderInputs& in;
    double freq(int n) const { return in.freq[n]; }
    double morph(int n) const { return in.wave_morph[n]; }
    double fold(int n) const { return in.fold[n]; }
    double amp(int n) const { return in.amp[n]; }
    double pan(int n) const { return in.pan[n]; }
    double fm() const { return in.limited_fm_amount; }
    double fb() const { return in.feedback_amount; }
    double mix() const { return in.mix_level; }
};

// The values with every sum at 0.
VoiceValues unmodulated_voice(const VoiceRenderInputs& in);

// Recomputes the one voice's value that sum `slot` feeds.
[[gnu::always_inline]] inline void apply_voice_slot(int slot, double sum,
                                                    const VoiceRenderInputs& in, VoiceValues& v) {
    apply_slot(slot, sum, VoiceSetValues{in}, v);
}

// The random values LFO 3 drew during a run, kept so that the run can be repeated with the same
// values without drawing again (a note retriggered inside a block runs its LFOs again up to its
// frame). Draws beyond the capacity, or beyond what was recorded when repeating, are fresh.
struct LfoDrawLog {
    static constexpr int kCapacity = 64;
    double values[kCapacity];
    int count = 0;           // values recorded
    int next = 0;            // next value to repeat
    bool repeating = false;  // false: record the draws; true: take them from `values`
};

// The three LFOs of one voice through one block: LFO 1 and 2 shaped (with the quantizer), LFO 3
// sample-and-hold (loop, seed, tension, unipolar, feedback factor). Each call of run() produces
// the outputs m1, m2, m3 (value × depth) of the next samples and advances the LFOs past them.
// Rate modulation acts on the sample's own phase advance, depth and shape modulation from the
// next sample on; both start afresh with every block, as does LFO 3's feedback factor.
class LfoStage {
  public:
    // LFO 1 and 2 take their shapes as many samples at a time as the path's lanes hold (two
    // where the lanes are off); every width gives the same bits.
    LfoStage(const VoiceRenderInputs& in, const VoiceRenderState& state,
             SimdPath path = chosen_simd_path());

    // Writes count outputs to each of m1, m2, m3 (each may be null when its LFO is not routed).
    void run(int count, double* m1, double* m2, double* m3);

    // The carried LFO state at the end of what has run.
    void store(VoiceRenderState& state) const;

    Route route[3];
    bool any_voice_route = false;  // some LFO reaches a voice value
    LfoDrawLog* draws = nullptr;   // where LFO 3's random values are recorded or repeated from

  private:
    void run_coupled(int count, double* m1, double* m2, double* m3);
    void run_rest(int count, double* phases1, double* phases2, double* m3);
    void new_held_value();
    void apply_lfo_slot(int slot, double sum);
    double shaped_output(int k, double phase) const;

    const VoiceRenderInputs& in_;
    double dt_;             // seconds per sample
    int width_;             // LFO samples per shape step: 2, 4 or 8
    bool coupled_;          // some LFO moves an LFO's rate, depth or shape
    bool started_ = false;  // the block's first sample has run
    double phase_[3];       // radians
    double rate_[3];        // Hz, effective
    double depth_[3];       // effective, from the next sample on
    double depth_rest_[3];  // the depth after the first sample when nothing modulates it
    voice_shapes::ShapePlan plan_[2];
    double shape_[2];       // the shape positions the plans were made for
    bool quantize_[2];      // quantizer above 0.001
    double steps_[2];       // quantizer steps: 2 at amount 1, just under 32 near 0
    double held_, smooth_;  // LFO 3 held and glided values
    long long step_;        // LFO 3 loop step
    double prev3_ = 0.0;    // LFO 3 output of the previous sample (0 at the block start)
    bool glides_;           // tension above 0.001
    double alpha_;          // glide coefficient per sample
};

// Runs a voice's three LFOs through `count` samples as one block (the block-start rules apply to
// the first), writing the output of each LFO that reaches a voice value into its row (rows[k],
// `count` values; rows of other LFOs, and null rows, are left alone) and leaving the carried LFO
// state in `state`. LFO 3's draws go through `draws` when given.
void run_voice_lfos(const VoiceRenderInputs& in, int count, VoiceRenderState& state,
                    double* const* rows, SimdPath path = chosen_simd_path(),
                    LfoDrawLog* draws = nullptr);

// Advances a phase by one sample and wraps it once when it has passed 2π (strictly).
inline bool advance_phase(double& phase, double rate, double dt) {
    phase += TWO_PI * rate * dt;
    if (phase > TWO_PI) {
        phase -= TWO_PI;
        return true;
    }
    return false;
}

}  // namespace zarvo::voice_modulation
