#include "engine/voice_modulation.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "engine/engine_random.h"
#include "engine/lane_math.h"
#include "engine/morph_wave.h"
#include "engine/tuning.h"

namespace zarvo::voice_modulation {

namespace {

constexpr std::array<Route, NUM_LFO_TARGETS> make_routes() {
    std::array<Route, NUM_LFO_TARGETS> r{};
    r[OSC1_FREQ] = {kFreq + 0, 4.0};
    r[OSC2_FREQ] = {kFreq + 1, 4.0};
    r[OSC3_FREQ] = {kFreq + 2, 4.0};
    r[OSC1_SHAPE] = {kShape + 0, 3.0};
    r[OSC2_SHAPE] = {kShape + 1, 3.0};
    r[OSC3_SHAPE] = {kShape + 2, 3.0};
    r[FM_AMOUNT] = {kFm, 20.0};
    r[FEEDBACK] = {kFeedback, 0.5};
    r[MIX_LEVEL] = {kMix, 1.0};
    r[AMPLITUDE] = {kGain, 1.0};
    r[LFO1_FREQ] = {kLfoRate + 0, 4.0};
    r[LFO2_FREQ] = {kLfoRate + 1, 4.0};
    r[LFO3_FREQ] = {kLfoRate + 2, 4.0};
    r[LFO1_DEPTH] = {kLfoDepth + 0, 1.0};
    r[LFO2_DEPTH] = {kLfoDepth + 1, 1.0};
    r[LFO3_DEPTH] = {kLfoDepth + 2, 1.0};
    r[LFO1_SHAPE] = {kLfoShape + 0, 2.0};
    r[LFO2_SHAPE] = {kLfoShape + 1, 2.0};
    r[OSC1_PAN] = {kPan + 0, 1.0};
    r[OSC2_PAN] = {kPan + 1, 1.0};
    r[OSC3_PAN] = {kPan + 2, 1.0};
    r[OSC1_AMP] = {kLevel + 0, 1.0};
    r[OSC2_AMP] = {kLevel + 1, 1.0};
    r[OSC3_AMP] = {kLevel + 2, 1.0};
    r[OSC1_FOLD] = {kFold + 0, 1.0};
    r[OSC2_FOLD] = {kFold + 1, 1.0};
    r[OSC3_FOLD] = {kFold + 2, 1.0};
    return r;
}

constexpr std::array<Route, NUM_LFO_TARGETS> kRoutes = make_routes();

// One sample of LFO 3: its glided value moves toward the held value (by alpha of the distance
// when it glides, all the way otherwise), and the output is that value × depth × the feedback
// factor, which follows the previous sample's glided value.
[[gnu::always_inline]] inline double lfo3_output(double held, bool glides, double alpha,
                                                 double depth, double feedback, double& smooth,
                                                 double& prev) {
    if (glides) {
        smooth += (held - smooth) * alpha;
    } else {
        smooth = held;
    }
    const double out = smooth * depth * (1.0 + prev * feedback * 0.2);
    prev = smooth;
    return out;
}

}  // namespace

Route route_for(int target) {
    if (target < 0 || target >= NUM_LFO_TARGETS) return Route{};
    return kRoutes[static_cast<std::size_t>(target)];
}

VoiceValues unmodulated_voice(const VoiceRenderInputs& in) {
    VoiceValues v;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double& m : v.morph) m = nan;  // forces the first plan
    for (int slot = 0; slot < kLfoRate; ++slot) apply_voice_slot(slot, 0.0, in, v);
    return v;
}

LfoStage::LfoStage(const VoiceRenderInputs& in, const VoiceRenderState& state, SimdPath path)
    : in_(in),
      dt_(1.0 / static_cast<double>(in.sample_rate)),
      width_(path == SimdPath::off ? 2 : lanes_of(path)) {
    for (int k = 0; k < kNumLfos; ++k) route[k] = route_for(in.lfo_target[k]);
    coupled_ = false;
    for (const Route& r : route) {
        any_voice_route = any_voice_route || is_voice_slot(r.slot);
        coupled_ = coupled_ || is_lfo_slot(r.slot);
    }
    for (int k = 0; k < kNumLfos; ++k) {
        phase_[k] = state.lfo_phase[k];
        rate_[k] = in.lfo_freq[k];
        depth_[k] = in.lfo_depth[k];
        depth_rest_[k] = std::max(0.0, depth_[k]);
    }
    for (int k = 0; k < 2; ++k) {
        shape_[k] = in.lfo_shape[k];
        plan_[k] = voice_shapes::plan_lfo_shape(shape_[k]);
        quantize_[k] = in.lfo_quantize[k] > 0.001;
        steps_[k] = 2.0 + (1.0 - in.lfo_quantize[k]) * 30.0;
    }
    held_ = state.lfo3_held_val;
    smooth_ = state.lfo3_smooth_val;
    step_ = state.lfo3_step_index;
    glides_ = in.lfo3_tension > 0.001;
    alpha_ = in.lfo3_tension <= 0.0 ? 1.0 : std::pow(0.0001, in.lfo3_tension);
}

void LfoStage::store(VoiceRenderState& state) const {
    for (int k = 0; k < kNumLfos; ++k) state.lfo_phase[k] = phase_[k];
    state.lfo3_held_val = held_;
    state.lfo3_step_index = step_;
    state.lfo3_smooth_val = smooth_;
}

// LFO 1 or 2 (k = 0, 1): the planned shape, stepped by the quantizer when it is on, times depth.
inline double LfoStage::shaped_output(int k, double phase) const {
    double x = voice_shapes::lfo_shape(plan_[k], phase);
    if (quantize_[k]) x = voice_shapes::quantized(x, steps_[k]);
    return x * depth_[k];
}

// LFO 3 takes a new value once per cycle: the next loop step, or a fresh random value.
void LfoStage::new_held_value() {
    if (in_.lfo3_loop_enabled) {
        const long long n = in_.lfo3_loop_steps >= 1 ? in_.lfo3_loop_steps : 1;
        step_ = ((step_ + 1) % n + n) % n;
        held_ = deterministic_noise(step_ + in_.lfo3_loop_seed, in_.lfo3_unipolar);
    } else if (draws && draws->repeating && draws->next < draws->count) {
        held_ = draws->values[draws->next++];
    } else {
        held_ =
            in_.lfo3_unipolar ? engine_random_uniform(0.0, 1.0) : engine_random_uniform(-1.0, 1.0);
        if (draws && !draws->repeating && draws->count < LfoDrawLog::kCapacity) {
            draws->values[draws->count++] = held_;
        }
    }
}

void LfoStage::apply_lfo_slot(int slot, double sum) {
    if (!is_lfo_slot(slot)) return;
    if (slot < kLfoDepth) {
        const int k = slot - kLfoRate;
        rate_[k] = in_.lfo_freq[k] * (1.0 + sum);
    } else if (slot < kLfoShape) {
        const int k = slot - kLfoDepth;
        depth_[k] = std::max(0.0, in_.lfo_depth[k] + sum);
    } else {
        const int k = slot - kLfoShape;
        const double shape = lane_math::clamp_of(in_.lfo_shape[k] + sum, 0.0, 8.0);
        if (shape != shape_[k]) {
            shape_[k] = shape;
            plan_[k] = voice_shapes::plan_lfo_shape(shape);
        }
    }
}

// LFO 3 through `count` samples, together with the phases of LFO 1 and 2 (each sample's phase
// before its advance kept in phases1 / phases2 where given): independent chains in one loop
// overlap in the processor.
void LfoStage::run_rest(int count, double* phases1, double* phases2, double* m3) {
    // Locals, so the compiler keeps the chains in registers across the stores to m3.
    const double feedback = in_.feedback_amount;
    const double dt = dt_;
    const double depth_first = depth_[2], depth_after_first = depth_rest_[2];
    double phase1 = phase_[0], phase2 = phase_[1], phase3 = phase_[2];
    const double rate1 = rate_[0], rate2 = rate_[1], rate3 = rate_[2];
    const bool glides = glides_;
    const double alpha = alpha_;
    double held = held_, smooth = smooth_, prev3 = prev3_;
    for (int i = 0; i < count; ++i) {
        if (phases1) phases1[i] = phase1;
        if (phases2) phases2[i] = phase2;
        advance_phase(phase1, rate1, dt);
        advance_phase(phase2, rate2, dt);
        const double depth = (i == 0 && !started_) ? depth_first : depth_after_first;
        const double out3 = lfo3_output(held, glides, alpha, depth, feedback, smooth, prev3);
        if (m3) m3[i] = out3;
        if (advance_phase(phase3, rate3, dt)) {
            new_held_value();
            held = held_;
        }
    }
    phase_[0] = phase1;
    phase_[1] = phase2;
    phase_[2] = phase3;
    smooth_ = smooth;
    prev3_ = prev3;
    depth_[2] = depth_after_first;
}

void LfoStage::run(int count, double* m1, double* m2, double* m3) {
    if (count <= 0) return;
    if (coupled_) {
        run_coupled(count, m1, m2, m3);
        return;
    }
    // No LFO moves another LFO: one loop advances all three phases (independent chains that
    // overlap in the processor) and LFO 3, keeping the phases of a routed LFO 1 or 2; their
    // shapes then take several samples per step, with identical arithmetic per sample.
    double phases[2][kChunk];
    double* outputs[2] = {m1, m2};
    run_rest(count, m1 ? phases[0] : nullptr, m2 ? phases[1] : nullptr, m3);
    for (int k = 0; k < 2; ++k) {
        double* m = outputs[k];
        if (!m) continue;
        int i = 0;
        if (!started_) {
            m[0] = shaped_output(k, phases[k][0]);  // the block's first sample: the depth as given
            i = 1;
        }
        depth_[k] = depth_rest_[k];
        const int wide = i + (count - i) / width_ * width_;
        if (wide > i) {
            plan_[k].lfo_block[lane_math::width_index(width_)](
                plan_[k], phases[k] + i, wide - i, quantize_[k], steps_[k], depth_[k], m + i);
        }
        for (int j = wide; j < count; ++j) m[j] = shaped_output(k, phases[k][j]);
    }
    started_ = true;
}

// Some LFO moves an LFO's rate, depth or shape: all three step together, sample by sample.
void LfoStage::run_coupled(int count, double* m1, double* m2, double* m3) {
    const double feedback = in_.feedback_amount;
    for (int i = 0; i < count; ++i) {
        const double out1 = route[0].slot != kIgnored ? shaped_output(0, phase_[0]) : 0.0;
        const double out2 = route[1].slot != kIgnored ? shaped_output(1, phase_[1]) : 0.0;
        const double out3 =
            lfo3_output(held_, glides_, alpha_, depth_[2], feedback, smooth_, prev3_);
        if (m1) m1[i] = out1;
        if (m2) m2[i] = out2;
        if (m3) m3[i] = out3;

        // Every sum starts at 0; LFO 1, 2 and 3 add in this order.
        double sums[kNumSlots];
        sums[route[0].slot] = 0.0;
        sums[route[1].slot] = 0.0;
        sums[route[2].slot] = 0.0;
        sums[route[0].slot] += out1 * route[0].scale;
        sums[route[1].slot] += out2 * route[1].scale;
        sums[route[2].slot] += out3 * route[2].scale;
        for (int k = 0; k < 3; ++k) depth_[k] = depth_rest_[k];
        for (const Route& r : route) apply_lfo_slot(r.slot, sums[r.slot]);

        advance_phase(phase_[0], rate_[0], dt_);
        advance_phase(phase_[1], rate_[1], dt_);
        if (advance_phase(phase_[2], rate_[2], dt_)) new_held_value();
    }
    started_ = true;
}

void run_voice_lfos(const VoiceRenderInputs& in, int count, VoiceRenderState& state,
                    double* const* rows, SimdPath path, LfoDrawLog* draws) {
    LfoStage lfos(in, state, path);
    lfos.draws = draws;
    for (int start = 0; start < count; start += kChunk) {
        const int chunk = std::min(kChunk, count - start);
        double* m[kNumLfos];
        for (int k = 0; k < kNumLfos; ++k) {
            m[k] = rows && rows[k] && is_voice_slot(lfos.route[k].slot) ? rows[k] + start : nullptr;
        }
        lfos.run(chunk, m[0], m[1], m[2]);
    }
    lfos.store(state);
}

}  // namespace zarvo::voice_modulation
