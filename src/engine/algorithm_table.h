// How the sixteen algorithms join the three operators A, B, C (index 0, 1, 2): which outputs move
// which operator's frequency, which outputs are heard and how loud, and which outputs are kept
// for the next sample. This table is the one place that says so; the voice kernels read it at
// compile time, so every algorithm still compiles to its own straight-line sample loop.
//
// An operator's frequency for one sample is f × (1 + terms), the terms added in this order:
//   feedback:     its `feedback_from` operator's output of the previous sample × feedback amount
//   cross:        its `cross_from` operator's output of the previous sample × FM amount
//   modulation:   (sum of its `modulators`' outputs of this sample) × FM amount
// An operator without terms runs at f.
#pragma once

#include <array>
#include <cstdint>

#include "engine/render_fm_voice.h"
#include "engine/tuning.h"

namespace zarvo {

enum OperatorBit : std::uint8_t { kOpA = 1, kOpB = 2, kOpC = 4 };

struct OperatorWiring {
    std::uint8_t modulators = 0;     // OperatorBits whose outputs of this sample modulate
    std::int8_t feedback_from = -1;  // operator index, or −1
    std::int8_t cross_from = -1;     // operator index, or −1
};

// Which of the two heard operators the mix level fades: above 0.5 the first fades out, below 0.5
// the second; at 0.5 both factors are exactly 1.
enum class MixSide : std::uint8_t { kNone, kFirst, kSecond };

// The two algorithms whose wiring is more than sums of outputs.
enum class Special : std::uint8_t {
    kNone,
    // A's frequency also takes C × 0.4 × FM amount (after B's term), and A's output is boosted
    // by 1 + 0.25 × min(1, |B|).
    kBoostedCarrier,
    // B modulates A with index FM amount × (1 + 2 × C) instead of the FM amount.
    kScaledIndex,
};

struct AlgorithmWiring {
    const char* label;  // the algorithm list's entry
    OperatorWiring op[kNumOperators];
    std::uint8_t sounding;         // OperatorBits computed; the others only advance their phase
    std::uint8_t remembered;       // OperatorBits kept as the previous-sample outputs
    double weight[kNumOperators];  // output weight of each operator; 0: not heard
    MixSide mix[kNumOperators];
    Special special = Special::kNone;
};

namespace algorithm_detail {

constexpr OperatorWiring none{};
constexpr OperatorWiring by(std::uint8_t modulators) {
    return {modulators, -1, -1};
}
constexpr OperatorWiring fed_back(int op, std::uint8_t modulators = 0) {
    return {modulators, static_cast<std::int8_t>(op), -1};
}
constexpr OperatorWiring crossed(int op) {
    return {0, -1, static_cast<std::int8_t>(op)};
}
constexpr std::uint8_t kAll = kOpA | kOpB | kOpC;
constexpr MixSide o = MixSide::kNone, first = MixSide::kFirst, second = MixSide::kSecond;

}  // namespace algorithm_detail

// Rows by algorithm number; operator columns A, B, C.
inline constexpr std::array<AlgorithmWiring, NUM_ALGORITHMS> kAlgorithms = [] {
    using namespace algorithm_detail;
    const std::uint8_t kAB = kOpA | kOpB;
    // clang-format off
    return std::array<AlgorithmWiring, NUM_ALGORITHMS>{{
        // 0: C -> B -> A, A heard
        {"0: Chain (C->B->A)",
         {by(kOpB), by(kOpC), none}, kAll, 0, {1.0, 0, 0}, {o, o, o}},
        // 1: B + C -> A
        {"1: 2 Mod -> 1 Car (B+C->A)",
         {by(kOpB | kOpC), none, none}, kAll, 0, {1.0, 0, 0}, {o, o, o}},
        // 2: C -> A and C -> B, A and B heard
        {"2: 1 Mod -> 2 Car (C->A, C->B)",
         {by(kOpC), by(kOpC), none}, kAll, 0, {0.5, 0.5, 0}, {first, second, o}},
        // 3: C -> B -> A plus C -> A
        {"3: Chain + Spice (C->B->A + C->A)",
         {by(kOpB | kOpC), by(kOpC), none}, kAll, 0, {1.0, 0, 0}, {o, o, o}},
        // 4: B feeds itself back, B -> A; C silent
        {"4: FB Mod (B(fb)->B->A)",
         {by(kOpB), fed_back(1), none}, kAB, kOpB, {1.0, 0, 0}, {o, o, o}},
        // 5: A feeds itself back, B -> A; C silent
        {"5: FB Car (A(fb), B->A)",
         {fed_back(0, kOpB), none, none}, kAB, kOpA, {1.0, 0, 0}, {o, o, o}},
        // 6: C feeds itself back, C -> B -> A
        {"6: FB Top (C(fb)->C->B->A)",
         {by(kOpB), by(kOpC), fed_back(2)}, kAll, kOpC, {1.0, 0, 0}, {o, o, o}},
        // 7: C -> B -> A with C -> A, and B also boosts A's amplitude (special)
        {"7: Hybrid (C->B FM, B->A FM+AM)",
         {by(kOpB), by(kOpC), none}, kAll, 0, {1.0, 0, 0}, {o, o, o}, Special::kBoostedCarrier},
        // 8: B and C modulate each other through last sample's outputs; B -> A
        {"8: Loop Mod (B<->C, B->A)",
         {by(kOpB), crossed(2), crossed(1)}, kAll, kOpB | kOpC, {1.0, 0, 0}, {o, o, o}},
        // 9: as 0, C also heard
        {"9: Chain + Mix (C->B->A + C->Out)",
         {by(kOpB), by(kOpC), none}, kAll, 0, {0.7, 0, 0.3}, {first, o, second}},
        // 10: C -> A; B independent; A and B heard
        {"10: 1 Mod, 2 Indep (C->A, B, A)",
         {by(kOpC), none, none}, kAll, 0, {0.5, 0.5, 0}, {first, second, o}},
        // 11: C scales the index with which B modulates A (special)
        {"11: Mod Index Mod (C mods B->A)",
         {by(kOpB), none, none}, kAll, 0, {1.0, 0, 0}, {o, o, o}, Special::kScaledIndex},
        // 12: as 1
        {"12: Click+Body (C->A, B->A)",
         {by(kOpB | kOpC), none, none}, kAll, 0, {1.0, 0, 0}, {o, o, o}},
        // 13: as 1, B heard too
        {"13: Car B + Car A (FM)",
         {by(kOpB | kOpC), none, none}, kAll, 0, {0.6, 0.4, 0}, {first, second, o}},
        // 14: C -> B; A clean; A and B heard
        {"14: FM on B, A Clean",
         {none, by(kOpC), none}, kAll, 0, {0.5, 0.5, 0}, {first, second, o}},
        // 15: C -> B with B's own feedback, B -> A
        {"15: Mid FB (C->B(fb)->A)",
         {by(kOpB), fed_back(1, kOpC), none}, kAll, kOpB, {1.0, 0, 0}, {o, o, o}},
    }};
    // clang-format on
}();

// Whether an operator takes its own previous output: the algorithms that the feedback amount
// reaches (the dashboard shows its "Feedback" knob only for them).
constexpr bool has_feedback(const AlgorithmWiring& w) {
    for (const OperatorWiring& op : w.op)
        if (op.feedback_from >= 0) return true;
    return false;
}

// Operators whose outputs of this sample operator n needs before it can run.
constexpr std::uint8_t inputs_of(const AlgorithmWiring& w, int n) {
    std::uint8_t in = w.op[n].modulators;
    if (n == 0 && w.special != Special::kNone) in |= kOpC;
    return in;
}

// Evaluation stage of operator n: 0 when it needs no output of this sample, else one more than
// the latest stage among its inputs. Operators of one stage do not depend on each other.
constexpr int stage_of(const AlgorithmWiring& w, int n) {
    int stage = 0;
    for (int m = 0; m < kNumOperators; ++m) {
        if (inputs_of(w, n) & (1 << m)) {
            const int s = 1 + stage_of(w, m);
            stage = s > stage ? s : stage;
        }
    }
    return stage;
}

}  // namespace zarvo
