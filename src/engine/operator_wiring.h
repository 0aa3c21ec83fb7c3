// The algorithm table turned into one sample's arithmetic, for one voice (T = double) or for one
// voice per lane (T a vector of doubles): which frequency each operator runs at, the boost of
// the carrier, which outputs are heard and which are kept. The voice kernels supply only how an
// operator turns its phase into an output.
#pragma once

#include <cstddef>

#include "engine/algorithm_table.h"
#include "engine/lane_math.h"

namespace zarvo {

// The sounding operators of one evaluation stage of an algorithm, known at compile time.
struct StageMembers {
    int op[kNumOperators] = {0, 0, 0};
    int count = 0;
};

constexpr StageMembers stage_members(int alg, int stage) {
    StageMembers m;
    const AlgorithmWiring& w = kAlgorithms[static_cast<std::size_t>(alg)];
    for (int n = 0; n < kNumOperators; ++n) {
        if ((w.sounding & (1 << n)) && stage_of(w, n) == stage) m.op[m.count++] = n;
    }
    return m;
}

template <int Alg, class T>
struct WiredSample {
    static constexpr AlgorithmWiring kWiring = kAlgorithms[Alg];

    const T* freq;              // effective operator frequencies, Hz
    T fm, fb;                   // effective FM and feedback amounts
    const T* prev;              // outputs of the previous sample, as remembered
    T out[kNumOperators] = {};  // operator outputs, with level and envelope
    T inc[kNumOperators] = {};  // the frequency each operator runs at in this sample

    // f × (1 + terms), the terms in the table's order; an operator without terms runs at f.
    template <int N>
    [[gnu::always_inline]] T modulated_frequency() const {
        constexpr OperatorWiring o = kWiring.op[N];
        const T f = freq[N];
        if constexpr (o.feedback_from < 0 && o.cross_from < 0 && o.modulators == 0) {
            return f;
        } else {
            T terms = lane_math::splat<T>(1.0);
            if constexpr (o.feedback_from >= 0) terms = terms + prev[o.feedback_from] * fb;
            if constexpr (o.cross_from >= 0) terms = terms + prev[o.cross_from] * fm;
            if constexpr (o.modulators != 0) {
                T sum{};
                bool first = true;
                for (int m = 0; m < kNumOperators; ++m) {
                    if (!(o.modulators & (1 << m))) continue;
                    sum = first ? out[m] : sum + out[m];
                    first = false;
                }
                if constexpr (N == 0 && kWiring.special == Special::kScaledIndex) {
                    terms = terms + sum * (fm * (1.0 + 2.0 * out[2]));
                } else {
                    terms = terms + sum * fm;
                }
            }
            if constexpr (N == 0 && kWiring.special == Special::kBoostedCarrier) {
                terms = terms + out[2] * 0.4 * fm;
            }
            return f * terms;
        }
    }

    // Sets inc for the operators of one stage, before they run.
    template <int Stage>
    [[gnu::always_inline]] void tune_stage() {
        constexpr StageMembers members = stage_members(Alg, Stage);
        if constexpr (members.count > 0) inc[members.op[0]] = modulated_frequency<members.op[0]>();
        if constexpr (members.count > 1) inc[members.op[1]] = modulated_frequency<members.op[1]>();
        if constexpr (members.count > 2) inc[members.op[2]] = modulated_frequency<members.op[2]>();
    }

    // After every stage has run: B's boost of the carrier, where the algorithm has it.
    [[gnu::always_inline]] void finish() {
        if constexpr (kWiring.special == Special::kBoostedCarrier) {
            out[0] = out[0] * (1.0 + 0.25 * lane_math::min_of(1.0, lane_math::abs_of(out[1])));
        }
    }

    // Adds the heard operators, A first, to the left and right sums. The mix level (0..1) fades
    // the first heard operator out above 0.5 and the second out below 0.5; at 0.5 both factors
    // are exactly 1, so the algorithm's own weights hold unchanged.
    [[gnu::always_inline]] void hear(T mix, const T* pan, T& left, T& right) const {
        for (int n = 0; n < kNumOperators; ++n) {
            if (kWiring.weight[n] == 0.0) continue;
            T weight = lane_math::splat<T>(kWiring.weight[n]);
            if (kWiring.mix[n] == MixSide::kFirst) {
                weight = kWiring.weight[n] * lane_math::min_of(1.0, 2.0 * (1.0 - mix));
            } else if (kWiring.mix[n] == MixSide::kSecond) {
                weight = kWiring.weight[n] * lane_math::min_of(1.0, 2.0 * mix);
            }
            left += weight * out[n] * (1.0 - pan[n]);
            right += weight * out[n] * pan[n];
        }
    }

    // Keeps the outputs the algorithm reads back in the next sample.
    [[gnu::always_inline]] void remember(T* memory) const {
        for (int n = 0; n < kNumOperators; ++n) {
            if (kWiring.remembered & (1 << n)) memory[n] = out[n];
        }
    }
};

}  // namespace zarvo
