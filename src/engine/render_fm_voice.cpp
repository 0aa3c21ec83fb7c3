#include "engine/render_fm_voice.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/tuning.h"
#include "engine/voice_modulation.h"
#include "engine/voice_shapes.h"

namespace zarvo {

namespace {

using voice_modulation::advance_phase;
using voice_modulation::kNumSlots;
using voice_modulation::LfoStage;
using voice_modulation::VoiceValues;

// Samples per pass of the LFO stage; its outputs wait on the stack for the operator pass.
constexpr int kChunk = 256;

// Mix-level balance of the algorithms that hear two operators: the mix level (with its
// modulation, 0..1) fades the first heard operator out above 0.5 and the second out below 0.5.
// At 0.5 both factors are exactly 1, so the algorithm's own weights hold unchanged.
inline double first_mix_factor(double mix) {
    return std::min(1.0, 2.0 * (1.0 - mix));
}
inline double second_mix_factor(double mix) {
    return std::min(1.0, 2.0 * mix);
}

// The whole block for one algorithm; a compile-time algorithm lets the compiler schedule the
// operators of each connection without a per-sample dispatch.
template <int Alg>
void render_block(const VoiceRenderInputs& in, VoiceRenderState& state, float* out) {
    const double sr = static_cast<double>(in.sample_rate);
    const double dt = 1.0 / sr;

    LfoStage lfos(in, state);
    const voice_modulation::Route route[3] = {lfos.route[0], lfos.route[1], lfos.route[2]};
    // Voice values that some LFO moves; the rest hold for the whole block.
    int voice_slots[3];
    int n_voice_slots = 0;
    for (const auto& r : route) {
        if (!voice_modulation::is_voice_slot(r.slot)) continue;
        bool seen = false;
        for (int k = 0; k < n_voice_slots; ++k) seen = seen || voice_slots[k] == r.slot;
        if (!seen) voice_slots[n_voice_slots++] = r.slot;
    }
    VoiceValues eff = voice_modulation::unmodulated_voice(in);

    double phase1 = state.osc1_phase, phase2 = state.osc2_phase, phase3 = state.osc3_phase;
    double prev_a = state.fb_state_o1, prev_b = state.fb_state_o2, prev_c = state.fb_state_o3;

    double lfo_out[3][kChunk];
    double* m_out[3];
    for (int k = 0; k < 3; ++k) {
        m_out[k] = voice_modulation::is_voice_slot(route[k].slot) ? lfo_out[k] : nullptr;
    }

    for (int start = 0; start < in.num_samples; start += kChunk) {
        const int count = std::min(kChunk, in.num_samples - start);
        lfos.run(count, m_out[0], m_out[1], m_out[2]);

        for (int j = 0; j < count; ++j) {
            const int i = start + j;
            if (n_voice_slots > 0) {
                // Every sum starts at 0; LFO 1, 2 and 3 add in this order.
                double sums[kNumSlots];
                sums[route[0].slot] = 0.0;
                sums[route[1].slot] = 0.0;
                sums[route[2].slot] = 0.0;
                for (int k = 0; k < 3; ++k) {
                    if (m_out[k]) sums[route[k].slot] += m_out[k][j] * route[k].scale;
                }
                // One call site per slot keeps each site's jump predictable.
                voice_modulation::apply_voice_slot(voice_slots[0], sums[voice_slots[0]], in, eff);
                if (n_voice_slots > 1) {
                    voice_modulation::apply_voice_slot(voice_slots[1], sums[voice_slots[1]], in,
                                                       eff);
                }
                if (n_voice_slots > 2) {
                    voice_modulation::apply_voice_slot(voice_slots[2], sums[voice_slots[2]], in,
                                                       eff);
                }
            }

            const double env1 = in.osc1_env_arr[i];
            const double env2 = in.osc2_env_arr[i];
            const double env3 = in.osc3_env_arr[i];
            const double f1 = eff.freq[0], f2 = eff.freq[1], f3 = eff.freq[2];
            const double fm = eff.fm;
            const double fb = eff.fb;

            // sin(phase) of the plain-sine operators, taken together before the connection runs.
            double sines[3] = {0.0, 0.0, 0.0};
            voice_shapes::plain_sines(eff.plan, phase1, phase2, phase3, sines);

            // Operator n (0, 1, 2 for A, B, C) evaluated at frequency f; its output already carries
            // level and envelope. A pair of operators that do not depend on each other within the
            // sample folds in one register.
            const double phases[3] = {phase1, phase2, phase3};
            const double envs[3] = {env1, env2, env3};
            auto unfolded = [&](int n, double f) __attribute__((always_inline)) {
                return voice_shapes::unfolded_shape(eff.plan[n], phases[n], sines[n], f, sr);
            };
            auto op = [&](int n, double f) __attribute__((always_inline)) {
                return voice_shapes::fold_shape(unfolded(n, f), eff.fold[n]) * eff.level[n] *
                       envs[n];
            };
            auto op_pair = [&](int n, double fn, int m, double fmod, double& out_n, double& out_m)
                __attribute__((always_inline)) {
                double vn = unfolded(n, fn), vm = unfolded(m, fmod);
                voice_shapes::fold_shapes(vn, eff.fold[n], vm, eff.fold[m]);
                out_n = vn * eff.level[n] * envs[n];
                out_m = vm * eff.level[m] * envs[m];
            };
            auto op1 = [&](double f) __attribute__((always_inline)) {
                return op(0, f);
            };
            auto op2 = [&](double f) __attribute__((always_inline)) {
                return op(1, f);
            };
            auto op3 = [&](double f) __attribute__((always_inline)) {
                return op(2, f);
            };

            double inc1 = f1, inc2 = f2, inc3 = f3;
            double left = 0.0, right = 0.0;
            auto hear = [&](double weight, double value, double pan)
                __attribute__((always_inline)) {
                left += weight * value * (1.0 - pan);
                right += weight * value * pan;
            };

            switch (Alg) {
                case 0:    // C -> B -> A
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
                case 1:     // B + C -> A
                case 12:    // same connection
                case 13: {  // same connection, B heard too
                    double b, c;
                    op_pair(1, f2, 2, f3, b, c);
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
                    inc1 = f1 * (1.0 + c * fm);
                    double a, b;
                    op_pair(0, inc1, 1, inc2, a, b);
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
                    double b, c;
                    op_pair(1, inc2, 2, inc3, b, c);
                    prev_c = c;
                    prev_b = b;
                    inc1 = f1 * (1.0 + b * fm);
                    const double a = op1(inc1);
                    hear(1.0, a, eff.pan[0]);
                    break;
                }
                case 10: {  // C -> A; B independent; A and B heard
                    double b, c;
                    op_pair(1, f2, 2, f3, b, c);
                    inc1 = f1 * (1.0 + c * fm);
                    const double a = op1(inc1);
                    hear(0.5 * first_mix_factor(eff.mix), a, eff.pan[0]);
                    hear(0.5 * second_mix_factor(eff.mix), b, eff.pan[1]);
                    break;
                }
                case 11: {  // C scales the index with which B modulates A
                    double b, c;
                    op_pair(1, f2, 2, f3, b, c);
                    const double index = fm * (1.0 + 2.0 * c);
                    inc1 = f1 * (1.0 + b * index);
                    const double a = op1(inc1);
                    hear(1.0, a, eff.pan[0]);
                    break;
                }
                case 14: {  // C -> B; A clean; A and B heard
                    double a, c;
                    op_pair(0, f1, 2, f3, a, c);
                    inc2 = f2 * (1.0 + c * fm);
                    const double b = op2(inc2);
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
        }
    }

    lfos.store(state);
    state.osc1_phase = phase1;
    state.osc2_phase = phase2;
    state.osc3_phase = phase3;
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
