#include "engine/render_fm_voice.h"

#include <array>
#include <cmath>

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

// Parameters of one sample after modulation. With no LFO routed into the renderer they are the
// same for the whole block and computed once.
struct Effective {
    double freq[3];   // Hz, may be 0 or negative
    double morph[3];  // 0..12
    double fold[3];   // 0..1
    double level[3];  // >= 0
    double pan[3];    // 0..1
    double fm;        // >= 0
    double fb;        // 0..1
    double gain;      // >= 0
    double mix;       // 0..1
};

Effective effective_values(const VoiceRenderInputs& in, const double* sums) {
    Effective e;
    const double freq[3] = {in.osc1_freq, in.osc2_freq, in.osc3_freq};
    const double morph[3] = {in.osc1_wave_morph, in.osc2_wave_morph, in.osc3_wave_morph};
    const double fold[3] = {in.osc1_fold, in.osc2_fold, in.osc3_fold};
    const double amp[3] = {in.osc1_amp, in.osc2_amp, in.osc3_amp};
    const double pan[3] = {in.osc1_pan, in.osc2_pan, in.osc3_pan};
    for (int n = 0; n < 3; ++n) {
        e.freq[n] = freq[n] * (1.0 + sums[kFreq1 + n]);
        e.morph[n] = clamp_value(morph[n] + sums[kShape1 + n], 0.0, 12.0);
        e.fold[n] = clamp_value(fold[n] + sums[kFold1 + n], 0.0, 1.0);
        e.level[n] = std::fmax(0.0, amp[n] * (1.0 + sums[kLevel1 + n]));
        e.pan[n] = clamp_value(pan[n] + sums[kPan1 + n], 0.0, 1.0);
    }
    e.fm = std::fmax(0.0, in.limited_fm_amount + sums[kFm]);
    e.fb = clamp_value(in.feedback_amount + sums[kFeedback], 0.0, 1.0);
    e.gain = std::fmax(0.0, 1.0 + sums[kGain]);
    e.mix = clamp_value(in.mix_level + sums[kMix], 0.0, 1.0);
    return e;
}

// One LFO sample: the planned shape, stepped by the quantizer when it is on, times the depth.
struct ShapedLfo {
    ShapePlan plan;
    double depth;      // effective depth, updated one sample late
    double rate;       // Hz, effective rate of the current sample
    bool quantize;     // quantizer above 0.001
    double steps;      // quantizer steps: 2 at amount 1, just under 32 near 0
    bool routed;       // its output reaches a sum the renderer uses

    double output(double phase) const {
        if (!routed) return 0.0;
        double x = voice_shapes::lfo_shape(plan, phase);
        if (quantize) x = std::floor(x * steps) / steps;
        return x * depth;
    }
};

ShapedLfo make_shaped_lfo(double rate, double depth, double shape, double quantize, int target) {
    ShapedLfo l;
    l.plan = voice_shapes::plan_lfo_shape(shape);
    l.depth = depth;
    l.rate = rate;
    l.quantize = quantize > 0.001;
    l.steps = 2.0 + (1.0 - quantize) * 30.0;
    l.routed = route_for(target).slot != kIgnored;
    return l;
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
inline double first_mix_factor(double mix) { return std::fmin(1.0, 2.0 * (1.0 - mix)); }
inline double second_mix_factor(double mix) { return std::fmin(1.0, 2.0 * mix); }

}  // namespace

void render_fm_voice_jit(const VoiceRenderInputs& in, VoiceRenderState& state, float* out) {
    const int n_samples = in.num_samples;
    const double sr = static_cast<double>(in.sample_rate);
    const double dt = 1.0 / sr;
    const int algorithm = normalize_algorithm(in.algorithm);

    const Route route1 = route_for(in.lfo_target);
    const Route route2 = route_for(in.lfo2_target);
    const Route route3 = route_for(in.lfo3_target);
    const bool modulated =
        route1.slot != kIgnored || route2.slot != kIgnored || route3.slot != kIgnored;
    auto routed = [&](int slot) {
        return route1.slot == slot || route2.slot == slot || route3.slot == slot;
    };
    const bool shape_routed[3] = {routed(kShape1), routed(kShape2), routed(kShape3)};
    const bool lfo_shape_routed[2] = {routed(kLfoShape1), routed(kLfoShape2)};

    double sums[kNumSlots] = {};
    Effective eff = effective_values(in, sums);
    ShapePlan plan[3] = {voice_shapes::plan_operator_shape(eff.morph[0]),
                         voice_shapes::plan_operator_shape(eff.morph[1]),
                         voice_shapes::plan_operator_shape(eff.morph[2])};

    ShapedLfo lfo1 = make_shaped_lfo(in.lfo_freq, in.lfo_depth, in.lfo_shape, in.lfo_quantize,
                                     in.lfo_target);
    ShapedLfo lfo2 = make_shaped_lfo(in.lfo2_freq, in.lfo2_depth, in.lfo2_shape, in.lfo2_quantize,
                                     in.lfo2_target);
    double lfo3_rate = in.lfo3_freq;
    double lfo3_depth = in.lfo3_depth;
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
        const double m1 = lfo1.output(lfo_phase1);
        const double m2 = lfo2.output(lfo_phase2);
        if (lfo3_glides) {
            smooth3 += (held3 - smooth3) * lfo3_alpha;
        } else {
            smooth3 = held3;
        }
        const double x3 = smooth3;
        const double m3 = x3 * lfo3_depth * (1.0 + prev3 * in.feedback_amount * 0.2);
        prev3 = x3;

        if (modulated) {
            sums[route1.slot] = 0.0;
            sums[route2.slot] = 0.0;
            sums[route3.slot] = 0.0;
            sums[route1.slot] += m1 * route1.scale;
            sums[route2.slot] += m2 * route2.scale;
            sums[route3.slot] += m3 * route3.scale;

            // Rates act on this sample's advance; depths and shapes from the next sample on.
            lfo1.rate = in.lfo_freq * (1.0 + sums[kLfoRate1]);
            lfo2.rate = in.lfo2_freq * (1.0 + sums[kLfoRate2]);
            lfo3_rate = in.lfo3_freq * (1.0 + sums[kLfoRate3]);
            lfo1.depth = std::fmax(0.0, in.lfo_depth + sums[kLfoDepth1]);
            lfo2.depth = std::fmax(0.0, in.lfo2_depth + sums[kLfoDepth2]);
            lfo3_depth = std::fmax(0.0, in.lfo3_depth + sums[kLfoDepth3]);

            eff = effective_values(in, sums);
            for (int n = 0; n < 3; ++n) {
                if (shape_routed[n]) plan[n] = voice_shapes::plan_operator_shape(eff.morph[n]);
            }
        }

        const double env1 = in.osc1_env_arr[i];
        const double env2 = in.osc2_env_arr[i];
        const double env3 = in.osc3_env_arr[i];
        const double f1 = eff.freq[0], f2 = eff.freq[1], f3 = eff.freq[2];
        const double fm = eff.fm;
        const double fb = eff.fb;

        // Operator n evaluated at frequency f; its output already carries level and envelope.
        auto op1 = [&](double f) {
            return voice_shapes::operator_shape(plan[0], phase1, eff.fold[0], f, sr) *
                   eff.level[0] * env1;
        };
        auto op2 = [&](double f) {
            return voice_shapes::operator_shape(plan[1], phase2, eff.fold[1], f, sr) *
                   eff.level[1] * env2;
        };
        auto op3 = [&](double f) {
            return voice_shapes::operator_shape(plan[2], phase3, eff.fold[2], f, sr) *
                   eff.level[2] * env3;
        };

        double inc1 = f1, inc2 = f2, inc3 = f3;
        double left = 0.0, right = 0.0;
        auto hear = [&](double weight, double value, double pan) {
            left += weight * value * (1.0 - pan);
            right += weight * value * pan;
        };

        switch (algorithm) {
            case 0:  // C -> B -> A
            case 9: {  // as 0, C also heard
                const double c = op3(f3);
                inc2 = f2 * (1.0 + c * fm);
                const double b = op2(inc2);
                inc1 = f1 * (1.0 + b * fm);
                const double a = op1(inc1);
                if (algorithm == 0) {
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
                if (algorithm == 13) {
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
                a = a * (1.0 + 0.25 * std::fmin(1.0, std::fabs(b)));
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
        advance_phase(lfo_phase1, lfo1.rate, dt);
        advance_phase(lfo_phase2, lfo2.rate, dt);
        if (advance_phase(lfo_phase3, lfo3_rate, dt)) {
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

        if (modulated) {
            if (lfo_shape_routed[0]) {
                lfo1.plan = voice_shapes::plan_lfo_shape(in.lfo_shape + sums[kLfoShape1]);
            }
            if (lfo_shape_routed[1]) {
                lfo2.plan = voice_shapes::plan_lfo_shape(in.lfo2_shape + sums[kLfoShape2]);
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

}  // namespace zarvo
