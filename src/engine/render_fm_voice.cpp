#include "engine/render_fm_voice.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/operator_wiring.h"
#include "engine/tuning.h"
#include "engine/voice_modulation.h"
#include "engine/voice_shapes.h"

namespace zarvo {

namespace {

using voice_modulation::advance_phase;
using voice_modulation::kNumSlots;
using voice_modulation::LfoStage;
using voice_modulation::VoiceValues;

using voice_modulation::kChunk;

// One sample of the operators of algorithm Alg for one voice: the table's wiring, with each
// operator's planned shape; two operators of one stage fold in one register.
template <int Alg>
struct OperatorSample : WiredSample<Alg, double> {
    using Wired = WiredSample<Alg, double>;
    using Wired::inc;
    using Wired::out;

    OperatorSample(const VoiceValues& eff_, const double* phase_, const double* sines_,
                   const double* env_, const double* prev_, double sr_)
        : Wired{eff_.freq, eff_.fm, eff_.fb, prev_},
          eff(eff_),
          phase(phase_),
          sines(sines_),
          env(env_),
          sr(sr_) {}

    const VoiceValues& eff;
    const double* phase;  // operator phases
    const double* sines;  // sin(phase) of the plain-sine operators
    const double* env;    // operator envelope levels of this sample
    double sr;

    [[gnu::always_inline]] double unfolded(int n) const {
        return voice_shapes::unfolded_shape(eff.plan[n], phase[n], sines[n], inc[n], sr);
    }

    template <int Stage>
    [[gnu::always_inline]] void run_stage() {
        constexpr StageMembers members = stage_members(Alg, Stage);
        this->template tune_stage<Stage>();
        if constexpr (members.count >= 2) {
            constexpr int n = members.op[0], m = members.op[1];
            double vn = unfolded(n), vm = unfolded(m);
            voice_shapes::fold_shapes(vn, eff.fold[n], vm, eff.fold[m]);
            out[n] = vn * eff.level[n] * env[n];
            out[m] = vm * eff.level[m] * env[m];
        }
        if constexpr (members.count == 1 || members.count == 3) {
            constexpr int n = members.op[members.count - 1];
            out[n] = voice_shapes::fold_shape(unfolded(n), eff.fold[n]) * eff.level[n] * env[n];
        }
    }

    [[gnu::always_inline]] void run() {
        for (int n = 0; n < kNumOperators; ++n) inc[n] = eff.freq[n];
        run_stage<0>();
        run_stage<1>();
        run_stage<2>();
        this->finish();
    }
};

// The operators of one voice for one algorithm through a span of samples, with the LFO outputs
// given (one row per LFO that reaches a voice value, null for the others). A compile-time
// algorithm lets the compiler schedule the operators of each connection without a per-sample
// dispatch. Voice values no LFO moves hold for the whole span; the others are refreshed from
// each sample's LFO outputs, so a span may start anywhere in a block.
template <int Alg>
void render_operators(const VoiceRenderInputs& in, int offset, int count,
                      const double* const* lfo_rows, double* phase, double* prev, float* out) {
    const double sr = static_cast<double>(in.sample_rate);
    const double dt = 1.0 / sr;
    voice_modulation::Route route[kNumLfos];
    const double* m_out[kNumLfos];
    for (int k = 0; k < kNumLfos; ++k) {
        route[k] = voice_modulation::route_for(in.lfo_target[k]);
        m_out[k] = voice_modulation::is_voice_slot(route[k].slot) ? lfo_rows[k] : nullptr;
    }
    // Voice values that some LFO moves; the rest hold for the whole span.
    const voice_modulation::VoiceSlots moved = voice_modulation::voice_slots_of(route);
    VoiceValues eff = voice_modulation::unmodulated_voice(in);

    for (int j = 0; j < count; ++j) {
        const int i = offset + j;
        if (moved.count > 0) {
            // Every sum starts at 0; LFO 1, 2 and 3 add in this order.
            double sums[kNumSlots];
            sums[route[0].slot] = 0.0;
            sums[route[1].slot] = 0.0;
            sums[route[2].slot] = 0.0;
            for (int k = 0; k < 3; ++k) {
                if (m_out[k]) sums[route[k].slot] += m_out[k][j] * route[k].scale;
            }
            // One call site per slot keeps each site's jump predictable.
            voice_modulation::apply_voice_slot(moved.slot[0], sums[moved.slot[0]], in, eff);
            if (moved.count > 1) {
                voice_modulation::apply_voice_slot(moved.slot[1], sums[moved.slot[1]], in, eff);
            }
            if (moved.count > 2) {
                voice_modulation::apply_voice_slot(moved.slot[2], sums[moved.slot[2]], in, eff);
            }
        }

        // sin(phase) of the plain-sine operators, taken together before the operators run.
        double sines[kNumOperators] = {0.0, 0.0, 0.0};
        voice_shapes::plain_sines(eff.plan, phase[0], phase[1], phase[2], sines);
        const double env[kNumOperators] = {in.env[0][i], in.env[1][i], in.env[2][i]};

        OperatorSample<Alg> ops(eff, phase, sines, env, prev, sr);
        ops.run();
        double left = 0.0, right = 0.0;
        ops.hear(eff.mix, eff.pan, left, right);
        ops.remember(prev);

        const double master = in.master_env[i];
        out[2 * i] = static_cast<float>(left * master * eff.gain);
        out[2 * i + 1] = static_cast<float>(right * master * eff.gain);

        for (int n = 0; n < kNumOperators; ++n) advance_phase(phase[n], ops.inc[n], dt);
    }
}

// The whole block: the LFOs a chunk at a time, each chunk's operators after them.
template <int Alg>
void render_block(const VoiceRenderInputs& in, VoiceRenderState& state, float* out) {
    LfoStage lfos(in, state);
    double lfo_out[kNumLfos][kChunk];
    double* m_out[kNumLfos];
    for (int k = 0; k < kNumLfos; ++k) {
        m_out[k] = voice_modulation::is_voice_slot(lfos.route[k].slot) ? lfo_out[k] : nullptr;
    }
    double phase[kNumOperators], prev[kNumOperators];
    for (int n = 0; n < kNumOperators; ++n) {
        phase[n] = state.phase[n];
        prev[n] = state.fb_state[n];
    }
    for (int start = 0; start < in.num_samples; start += kChunk) {
        const int count = std::min(kChunk, in.num_samples - start);
        lfos.run(count, m_out[0], m_out[1], m_out[2]);
        render_operators<Alg>(in, start, count, m_out, phase, prev, out);
    }
    lfos.store(state);
    for (int n = 0; n < kNumOperators; ++n) {
        state.phase[n] = phase[n];
        state.fb_state[n] = prev[n];
    }
}

// The operators alone, the LFO rows given for the whole span.
template <int Alg>
void render_operator_block(const VoiceRenderInputs& in, VoiceRenderState& state,
                           const double* const* lfo_rows, float* out) {
    render_operators<Alg>(in, 0, in.num_samples, lfo_rows, state.phase, state.fb_state, out);
}

template <int... Algs>
constexpr auto make_dispatch(std::integer_sequence<int, Algs...>) {
    using Renderer = void (*)(const VoiceRenderInputs&, VoiceRenderState&, float*);
    return std::array<Renderer, sizeof...(Algs)>{&render_block<Algs>...};
}

template <int... Algs>
constexpr auto make_operator_dispatch(std::integer_sequence<int, Algs...>) {
    using Renderer =
        void (*)(const VoiceRenderInputs&, VoiceRenderState&, const double* const*, float*);
    return std::array<Renderer, sizeof...(Algs)>{&render_operator_block<Algs>...};
}

constexpr auto kRenderers = make_dispatch(std::make_integer_sequence<int, NUM_ALGORITHMS>{});
constexpr auto kOperatorRenderers =
    make_operator_dispatch(std::make_integer_sequence<int, NUM_ALGORITHMS>{});

}  // namespace

void render_fm_voice_jit(const VoiceRenderInputs& in, VoiceRenderState& state, float* out) {
    kRenderers[static_cast<std::size_t>(normalize_algorithm(in.algorithm))](in, state, out);
}

void render_fm_voice_operators_jit(const VoiceRenderInputs& in, VoiceRenderState& state,
                                   const double* const* lfo_rows, float* out) {
    kOperatorRenderers[static_cast<std::size_t>(normalize_algorithm(in.algorithm))](in, state,
                                                                                    lfo_rows, out);
}

}  // namespace zarvo
