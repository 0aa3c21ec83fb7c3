#include "engine/render_fm_voice.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "engine/engine_random.h"
#include "engine/morph_wave.h"
#include "engine/tuning.h"
#include "engine/voice_shapes.h"

namespace zarvo {

namespace {

using voice_shapes::clamp_value;
using voice_shapes::ShapePlan;

// Modulation sums an LFO can feed inside the renderer. kIgnored collects the contributions of
// targets applied elsewhere (master envelope, delay, filter) or nowhere, so routing never branches.
enum Slot : int {
    kFreq1, kFreq2, kFreq3,
    kShape1, kShape2, kShape3,
    kFm, kFeedback, kMix, kGain,
    kLfoRate1, kLfoRate2, kLfoRate3,
    kLfoDepth1, kLfoDepth2, kLfoDepth3,
    kLfoShape1, kLfoShape2,
    kPan1, kPan2, kPan3,
    kLevel1, kLevel2, kLevel3,
    kFold1, kFold2, kFold3,
    kIgnored,
    kNumSlots
};

struct Route {
    int slot = kIgnored;
    double scale = 0.0;  // LFO output × scale is added to the slot's sum
};

constexpr std::array<Route, NUM_LFO_TARGETS> make_routes() {
    std::array<Route, NUM_LFO_TARGETS> r{};
    r[OSC1_FREQ] = {kFreq1, 4.0};
    r[OSC2_FREQ] = {kFreq2, 4.0};
    r[OSC3_FREQ] = {kFreq3, 4.0};
    r[OSC1_SHAPE] = {kShape1, 3.0};
    r[OSC2_SHAPE] = {kShape2, 3.0};
    r[OSC3_SHAPE] = {kShape3, 3.0};
    r[FM_AMOUNT] = {kFm, 20.0};
    r[FEEDBACK] = {kFeedback, 0.5};
    r[MIX_LEVEL] = {kMix, 1.0};
    r[AMPLITUDE] = {kGain, 1.0};
    r[LFO1_FREQ] = {kLfoRate1, 4.0};
    r[LFO2_FREQ] = {kLfoRate2, 4.0};
    r[LFO3_FREQ] = {kLfoRate3, 4.0};
    r[LFO1_DEPTH] = {kLfoDepth1, 1.0};
    r[LFO2_DEPTH] = {kLfoDepth2, 1.0};
    r[LFO3_DEPTH] = {kLfoDepth3, 1.0};
    r[LFO1_SHAPE] = {kLfoShape1, 2.0};
    r[LFO2_SHAPE] = {kLfoShape2, 2.0};
    r[OSC1_PAN] = {kPan1, 1.0};
    r[OSC2_PAN] = {kPan2, 1.0};
    r[OSC3_PAN] = {kPan3, 1.0};
    r[OSC1_AMP] = {kLevel1, 1.0};
    r[OSC2_AMP] = {kLevel2, 1.0};
    r[OSC3_AMP] = {kLevel3, 1.0};
    r[OSC1_FOLD] = {kFold1, 1.0};
    r[OSC2_FOLD] = {kFold2, 1.0};
    r[OSC3_FOLD] = {kFold3, 1.0};
    return r;
}

constexpr std::array<Route, NUM_LFO_TARGETS> kRoutes = make_routes();

Route route_for(int target) {
    if (target < 0 || target >= NUM_LFO_TARGETS) return Route{};
    return kRoutes[static_cast<std::size_t>(target)];
}

// Every value an LFO can move inside the renderer, as it stands for the current sample. With no
// LFO routed into the renderer these hold for the whole block; otherwise each sample refreshes
// only the values its LFOs move.
struct Modulated {
    double freq[3];   // Hz, may be 0 or negative
    double fold[3];   // 0..1
    double level[3];  // >= 0
    double pan[3];    // 0..1
    double fm;        // >= 0
    double fb;        // 0..1
    double gain;      // >= 0
    double mix;       // 0..1
    ShapePlan plan[3];        // operator shapes
    double morph[3];          // the morph positions the plans were made for
    double lfo_rate[3];       // Hz, used for this sample's phase advance
    double lfo_depth[3];      // used from the next sample on
    ShapePlan lfo_plan[2];    // LFO 1 and 2 shapes, used from the next sample on
    double lfo_shape[2];      // the shape positions the LFO plans were made for
};

constexpr double VoiceRenderInputs::*kFreqFields[3] = {
    &VoiceRenderInputs::osc1_freq, &VoiceRenderInputs::osc2_freq, &VoiceRenderInputs::osc3_freq};
constexpr double VoiceRenderInputs::*kMorphFields[3] = {&VoiceRenderInputs::osc1_wave_morph,
                                                        &VoiceRenderInputs::osc2_wave_morph,
                                                        &VoiceRenderInputs::osc3_wave_morph};
constexpr double VoiceRenderInputs::*kFoldFields[3] = {
    &VoiceRenderInputs::osc1_fold, &VoiceRenderInputs::osc2_fold, &VoiceRenderInputs::osc3_fold};
constexpr double VoiceRenderInputs::*kAmpFields[3] = {
    &VoiceRenderInputs::osc1_amp, &VoiceRenderInputs::osc2_amp, &VoiceRenderInputs::osc3_amp};
constexpr double VoiceRenderInputs::*kPanFields[3] = {
    &VoiceRenderInputs::osc1_pan, &VoiceRenderInputs::osc2_pan, &VoiceRenderInputs::osc3_pan};
constexpr double VoiceRenderInputs::*kLfoRateFields[3] = {
    &VoiceRenderInputs::lfo_freq, &VoiceRenderInputs::lfo2_freq, &VoiceRenderInputs::lfo3_freq};
constexpr double VoiceRenderInputs::*kLfoDepthFields[3] = {
    &VoiceRenderInputs::lfo_depth, &VoiceRenderInputs::lfo2_depth, &VoiceRenderInputs::lfo3_depth};
constexpr double VoiceRenderInputs::*kLfoShapeFields[2] = {&VoiceRenderInputs::lfo_shape,
                                                           &VoiceRenderInputs::lfo2_shape};

// Recomputes the value that modulation sum `slot` feeds. A shape is re-planned only when its
// position has changed (a quantized LFO moves it in steps).
[[gnu::always_inline]] inline void apply_slot(int slot, double sum, const VoiceRenderInputs& in,
                                              Modulated& e) {
    switch (slot) {
        case kFreq1: case kFreq2: case kFreq3: {
            const int n = slot - kFreq1;
            e.freq[n] = in.*kFreqFields[n] * (1.0 + sum);
            break;
        }
        case kShape1: case kShape2: case kShape3: {
            const int n = slot - kShape1;
            const double morph = clamp_value(in.*kMorphFields[n] + sum, 0.0, 12.0);
            if (morph != e.morph[n]) {
                e.morph[n] = morph;
                e.plan[n] = voice_shapes::plan_operator_shape(morph);
            }
            break;
        }
        case kFold1: case kFold2: case kFold3: {
            const int n = slot - kFold1;
            e.fold[n] = clamp_value(in.*kFoldFields[n] + sum, 0.0, 1.0);
            break;
        }
        case kLevel1: case kLevel2: case kLevel3: {
            const int n = slot - kLevel1;
            e.level[n] = std::max(0.0, in.*kAmpFields[n] * (1.0 + sum));
            break;
        }
        case kPan1: case kPan2: case kPan3: {
            const int n = slot - kPan1;
            e.pan[n] = clamp_value(in.*kPanFields[n] + sum, 0.0, 1.0);
            break;
        }
        case kFm: e.fm = std::max(0.0, in.limited_fm_amount + sum); break;
        case kFeedback: e.fb = clamp_value(in.feedback_amount + sum, 0.0, 1.0); break;
        case kGain: e.gain = std::max(0.0, 1.0 + sum); break;
        case kMix: e.mix = clamp_value(in.mix_level + sum, 0.0, 1.0); break;
        case kLfoRate1: case kLfoRate2: case kLfoRate3: {
            const int n = slot - kLfoRate1;
            e.lfo_rate[n] = in.*kLfoRateFields[n] * (1.0 + sum);
            break;
        }
        case kLfoDepth1: case kLfoDepth2: case kLfoDepth3: {
            const int n = slot - kLfoDepth1;
            e.lfo_depth[n] = std::max(0.0, in.*kLfoDepthFields[n] + sum);
            break;
        }
        case kLfoShape1: case kLfoShape2: {
            const int n = slot - kLfoShape1;
            const double shape = clamp_value(in.*kLfoShapeFields[n] + sum, 0.0, 8.0);
            if (shape != e.lfo_shape[n]) {
                e.lfo_shape[n] = shape;
                e.lfo_plan[n] = voice_shapes::plan_lfo_shape(shape);
            }
            break;
        }
        default: break;
    }
}

// The values at the block start: every sum 0, and the LFO depths and shapes as given.
Modulated unmodulated_values(const VoiceRenderInputs& in) {
    Modulated e;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n = 0; n < 3; ++n) e.morph[n] = nan;  // forces the first plan
    for (int n = 0; n < 2; ++n) e.lfo_shape[n] = nan;
    for (int slot = 0; slot < kIgnored; ++slot) apply_slot(slot, 0.0, in, e);
    for (int n = 0; n < 3; ++n) e.lfo_depth[n] = in.*kLfoDepthFields[n];
    return e;
}

// LFO 1 or 2 output: the planned shape, stepped by the quantizer when it is on, times the depth.
struct QuantizedLfo {
    bool routed;    // its output reaches a sum the renderer uses
    bool quantize;  // quantizer above 0.001
    double steps;   // quantizer steps: 2 at amount 1, just under 32 near 0

    double output(const ShapePlan& plan, double depth, double phase) const {
        if (!routed) return 0.0;
        double x = voice_shapes::lfo_shape(plan, phase);
        if (quantize) x = fast_floor(x * steps) / steps;
        return x * depth;
    }
};

QuantizedLfo make_quantized_lfo(double quantize, int target) {
    return QuantizedLfo{route_for(target).slot != kIgnored, quantize > 0.001,
                        2.0 + (1.0 - quantize) * 30.0};
}

// Advances a phase by one sample and wraps it once when it has passed 2π (strictly).
inline bool advance_phase(double& phase, double rate, double dt) {
    phase += TWO_PI * rate * dt;
    if (phase > TWO_PI) {
        phase -= TWO_PI;
        return true;
    }
    return false;
}

// Mix-level balance of the algorithms that hear two operators: the mix level (with its
// modulation, 0..1) fades the first heard operator out above 0.5 and the second out below 0.5.
// At 0.5 both factors are exactly 1, so the algorithm's own weights hold unchanged.
inline double first_mix_factor(double mix) { return std::min(1.0, 2.0 * (1.0 - mix)); }
inline double second_mix_factor(double mix) { return std::min(1.0, 2.0 * mix); }

// The whole block for one algorithm; a compile-time algorithm lets the compiler schedule the
// operators of each connection without a per-sample dispatch.
template <int Alg>
void render_block(const VoiceRenderInputs& in, VoiceRenderState& state, float* out) {
    const int n_samples = in.num_samples;
    const double sr = static_cast<double>(in.sample_rate);
    const double dt = 1.0 / sr;

    const Route route1 = route_for(in.lfo_target);
    const Route route2 = route_for(in.lfo2_target);
    const Route route3 = route_for(in.lfo3_target);
    const bool modulated =
        route1.slot != kIgnored || route2.slot != kIgnored || route3.slot != kIgnored;

    Modulated eff = unmodulated_values(in);
    const QuantizedLfo lfo1 = make_quantized_lfo(in.lfo_quantize, in.lfo_target);
    const QuantizedLfo lfo2 = make_quantized_lfo(in.lfo2_quantize, in.lfo2_target);
    // Depths after the first sample when nothing modulates them (the effective depth is clamped).
    const double depth_rest[3] = {std::max(0.0, in.lfo_depth), std::max(0.0, in.lfo2_depth),
                                  std::max(0.0, in.lfo3_depth)};
    const bool lfo3_glides = in.lfo3_tension > 0.001;
    const double lfo3_alpha = in.lfo3_tension <= 0.0 ? 1.0 : std::pow(0.0001, in.lfo3_tension);
    double prev3 = 0.0;  // LFO 3 output of the previous sample, 0 at every block start

    double phase1 = state.osc1_phase, phase2 = state.osc2_phase, phase3 = state.osc3_phase;
    double lfo_phase1 = state.lfo_phase, lfo_phase2 = state.lfo2_phase;
    double lfo_phase3 = state.lfo3_phase;
    double held3 = state.lfo3_held_val;
    long long step3 = state.lfo3_step_index;
    double smooth3 = state.lfo3_smooth_val;
    double prev_a = state.fb_state_o1, prev_b = state.fb_state_o2, prev_c = state.fb_state_o3;

    for (int i = 0; i < n_samples; ++i) {
        // LFO stage: the three outputs, routed into the modulation sums.
        const double m1 = lfo1.output(eff.lfo_plan[0], eff.lfo_depth[0], lfo_phase1);
        const double m2 = lfo2.output(eff.lfo_plan[1], eff.lfo_depth[1], lfo_phase2);
        if (lfo3_glides) {
            smooth3 += (held3 - smooth3) * lfo3_alpha;
        } else {
            smooth3 = held3;
        }
        const double x3 = smooth3;
        const double m3 = x3 * eff.lfo_depth[2] * (1.0 + prev3 * in.feedback_amount * 0.2);
        prev3 = x3;

        if (modulated) {
            // Every sum starts at 0; LFO 1, 2 and 3 add in this order.
            double sums[kNumSlots];
            sums[route1.slot] = 0.0;
            sums[route2.slot] = 0.0;
            sums[route3.slot] = 0.0;
            sums[route1.slot] += m1 * route1.scale;
            sums[route2.slot] += m2 * route2.scale;
            sums[route3.slot] += m3 * route3.scale;

            // Rates act on this sample's advance; depths and shapes from the next sample on.
            for (int n = 0; n < 3; ++n) eff.lfo_depth[n] = depth_rest[n];
            apply_slot(route1.slot, sums[route1.slot], in, eff);
            apply_slot(route2.slot, sums[route2.slot], in, eff);
            apply_slot(route3.slot, sums[route3.slot], in, eff);
        }

        const double env1 = in.osc1_env_arr[i];
        const double env2 = in.osc2_env_arr[i];
        const double env3 = in.osc3_env_arr[i];
        const double f1 = eff.freq[0], f2 = eff.freq[1], f3 = eff.freq[2];
        const double fm = eff.fm;
        const double fb = eff.fb;

        // Operator n evaluated at frequency f; its output already carries level and envelope.
        auto op1 = [&](double f) __attribute__((always_inline)) {
            return voice_shapes::operator_shape(eff.plan[0], phase1, eff.fold[0], f, sr) *
                   eff.level[0] * env1;
        };
        auto op2 = [&](double f) __attribute__((always_inline)) {
            return voice_shapes::operator_shape(eff.plan[1], phase2, eff.fold[1], f, sr) *
                   eff.level[1] * env2;
        };
        auto op3 = [&](double f) __attribute__((always_inline)) {
            return voice_shapes::operator_shape(eff.plan[2], phase3, eff.fold[2], f, sr) *
                   eff.level[2] * env3;
        };

        double inc1 = f1, inc2 = f2, inc3 = f3;
        double left = 0.0, right = 0.0;
        auto hear = [&](double weight, double value, double pan) __attribute__((always_inline)) {
            left += weight * value * (1.0 - pan);
            right += weight * value * pan;
        };

        switch (Alg) {
            case 0:  // C -> B -> A
            case 9: {  // as 0, C also heard
                const double c = op3(f3);
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                inc1 = f1 * (1.0 + b * fm);
                const double a = op1(inc1);
                if constexpr (Alg == 0) {
                    hear(1.0, a, eff.pan[0]);
                } else {
                    hear(0.7 * first_mix_factor(eff.mix), a, eff.pan[0]);
                    hear(0.3 * second_mix_factor(eff.mix), c, eff.pan[2]);
                }
                break;
            }
            case 1:   // B + C -> A
            case 12:  // same connection
            case 13: {  // same connection, B heard too
                const double c = op3(f3);
                const double b = op2(f2);
                inc1 = f1 * (1.0 + (b + c) * fm);
                const double a = op1(inc1);
                if constexpr (Alg == 13) {
                    hear(0.6 * first_mix_factor(eff.mix), a, eff.pan[0]);
                    hear(0.4 * second_mix_factor(eff.mix), b, eff.pan[1]);
                } else {
                    hear(1.0, a, eff.pan[0]);
                }
                break;
            }
            case 2: {  // C -> A and C -> B, both heard
                const double c = op3(f3);
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                inc1 = f1 * (1.0 + c * fm);
                const double a = op1(inc1);
                hear(0.5 * first_mix_factor(eff.mix), a, eff.pan[0]);
                hear(0.5 * second_mix_factor(eff.mix), b, eff.pan[1]);
                break;
            }
            case 3: {  // C -> B -> A plus C -> A
                const double c = op3(f3);
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                inc1 = f1 * (1.0 + (b + c) * fm);
                const double a = op1(inc1);
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 4: {  // B feeds itself back, B -> A; C silent
                inc2 = f2 * (1.0 + prev_b * fb);
                const double b = op2(inc2);
                prev_b = b;
                inc1 = f1 * (1.0 + b * fm);
                const double a = op1(inc1);
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 5: {  // A feeds itself back, B -> A; C silent
                const double b = op2(f2);
                inc1 = f1 * (1.0 + prev_a * fb + b * fm);
                const double a = op1(inc1);
                prev_a = a;
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 6: {  // C feeds itself back, C -> B -> A
                inc3 = f3 * (1.0 + prev_c * fb);
                const double c = op3(inc3);
                prev_c = c;
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                inc1 = f1 * (1.0 + b * fm);
                const double a = op1(inc1);
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 7: {  // C -> B -> A with C -> A, and B also boosts A's amplitude
                const double c = op3(f3);
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                inc1 = f1 * (1.0 + b * fm + c * 0.4 * fm);
                double a = op1(inc1);
                a = a * (1.0 + 0.25 * std::min(1.0, std::fabs(b)));
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 8: {  // B and C modulate each other through last sample's outputs; B -> A
                inc3 = f3 * (1.0 + prev_b * fm);
                inc2 = f2 * (1.0 + prev_c * fm);
                const double c = op3(inc3);
                prev_c = c;
                const double b = op2(inc2);
                prev_b = b;
                inc1 = f1 * (1.0 + b * fm);
                const double a = op1(inc1);
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 10: {  // C -> A; B independent; A and B heard
                const double c = op3(f3);
                const double b = op2(f2);
                inc1 = f1 * (1.0 + c * fm);
                const double a = op1(inc1);
                hear(0.5 * first_mix_factor(eff.mix), a, eff.pan[0]);
                hear(0.5 * second_mix_factor(eff.mix), b, eff.pan[1]);
                break;
            }
            case 11: {  // C scales the index with which B modulates A
                const double c = op3(f3);
                const double index = fm * (1.0 + 2.0 * c);
                const double b = op2(f2);
                inc1 = f1 * (1.0 + b * index);
                const double a = op1(inc1);
                hear(1.0, a, eff.pan[0]);
                break;
            }
            case 14: {  // C -> B; A clean; A and B heard
                const double c = op3(f3);
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                const double a = op1(f1);
                hear(0.5 * first_mix_factor(eff.mix), a, eff.pan[0]);
                hear(0.5 * second_mix_factor(eff.mix), b, eff.pan[1]);
                break;
            }
            default: {  // 15: C -> B with B's own feedback, B -> A
                const double c = op3(f3);
                inc2 = f2 * (1.0 + prev_b * fb + c * fm);
                const double b = op2(inc2);
                prev_b = b;
                inc1 = f1 * (1.0 + b * fm);
                const double a = op1(inc1);
                hear(1.0, a, eff.pan[0]);
                break;
            }
        }

        const double master = in.master_env_arr[i];
        out[2 * i] = static_cast<float>(left * master * eff.gain);
        out[2 * i + 1] = static_cast<float>(right * master * eff.gain);

        advance_phase(phase1, inc1, dt);
        advance_phase(phase2, inc2, dt);
        advance_phase(phase3, inc3, dt);
        advance_phase(lfo_phase1, eff.lfo_rate[0], dt);
        advance_phase(lfo_phase2, eff.lfo_rate[1], dt);
        if (advance_phase(lfo_phase3, eff.lfo_rate[2], dt)) {
            // LFO 3 takes a new value once per cycle; the glide carries it to the output.
            if (in.lfo3_loop_enabled) {
                const long long n = in.lfo3_loop_steps >= 1 ? in.lfo3_loop_steps : 1;
                step3 = ((step3 + 1) % n + n) % n;
                held3 = deterministic_noise(step3 + in.lfo3_loop_seed, in.lfo3_unipolar);
            } else {
                held3 = in.lfo3_unipolar ? engine_random_uniform(0.0, 1.0)
                                         : engine_random_uniform(-1.0, 1.0);
            }
        }
    }

    state.osc1_phase = phase1;
    state.osc2_phase = phase2;
    state.osc3_phase = phase3;
    state.lfo_phase = lfo_phase1;
    state.lfo2_phase = lfo_phase2;
    state.lfo3_phase = lfo_phase3;
    state.lfo3_held_val = held3;
    state.lfo3_step_index = step3;
    state.lfo3_smooth_val = smooth3;
    state.fb_state_o1 = prev_a;
    state.fb_state_o2 = prev_b;
    state.fb_state_o3 = prev_c;
}

template <int... Algs>
constexpr auto make_dispatch(std::integer_sequence<int, Algs...>) {
    using Renderer = void (*)(const VoiceRenderInputs&, VoiceRenderState&, float*);
    return std::array<Renderer, sizeof...(Algs)>{&render_block<Algs>...};
}

constexpr auto kRenderers = make_dispatch(std::make_integer_sequence<int, NUM_ALGORITHMS>{});

}  // namespace

void render_fm_voice_jit(const VoiceRenderInputs& in, VoiceRenderState& state, float* out) {
    kRenderers[static_cast<std::size_t>(normalize_algorithm(in.algorithm))](in, state, out);
}

}  // namespace zarvo
