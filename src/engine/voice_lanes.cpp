#include "engine/voice_lanes.h"

// Every vector helper below is inlined into the entry point of its instruction set, so no wide
// vector ever crosses a call boundary and the calling convention's changes across sets never
// apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/lane_math.h"
#include "engine/lane_shapes.h"
#include "engine/operator_wiring.h"
#include "engine/tuning.h"
#include "engine/voice_modulation.h"

namespace zarvo {

namespace {

using lane_shapes::kMaxLanes;
using voice_modulation::Route;
using voice_modulation::Slot;

// One pass of up to kMaxLanes voices of one algorithm and routing, laid out for the kernel.
struct LaneJob {
    int num_samples = 0;
    int count = 0;  // lanes in use; the others compute silence that nobody reads
    double sr = 44100.0;
    Route route[kNumLfos];
    voice_modulation::VoiceSlots moved;  // distinct voice values some LFO moves
    // Per lane: the values as set, and the effective values at the block start.
    double base_freq[kNumOperators][kMaxLanes] = {}, base_fold[kNumOperators][kMaxLanes] = {},
           base_amp[kNumOperators][kMaxLanes] = {}, base_pan[kNumOperators][kMaxLanes] = {};
    double base_fm[kMaxLanes] = {}, base_fb[kMaxLanes] = {}, base_mix[kMaxLanes] = {};
    double freq[kNumOperators][kMaxLanes] = {}, fold[kNumOperators][kMaxLanes] = {},
           level[kNumOperators][kMaxLanes] = {}, pan[kNumOperators][kMaxLanes] = {};
    double fm[kMaxLanes] = {}, fb[kMaxLanes] = {}, gain[kMaxLanes] = {}, mix[kMaxLanes] = {};
    // Per operator: the morph positions as set, and each lane's shape plan (an LFO may move it).
    double base_morph[kNumOperators][kMaxLanes] = {};
    lane_shapes::OperatorPlans shapes[kNumOperators];
    // Per lane, carried: operator phases (radians) and remembered outputs.
    double phase[kNumOperators][kMaxLanes] = {}, prev[kNumOperators][kMaxLanes] = {};
    // Envelope rows A, B, C and master: sample i at env_row[r] + env_step[r] · i, W values (one
    // per lane); the step is 0 for a row every lane holds at one level through the block (a
    // sustain). LFO rows 1, 2, 3 of sample i at lfo[(3i + k) · W].
    const double* env_row[kNumOperators + 1] = {};
    int env_step[kNumOperators + 1] = {};
    const double* lfo = nullptr;
    float* out[kMaxLanes] = {};
};

constexpr int kEnvRows = kNumOperators + 1;

using lane_math::load;
using lane_math::store;

// The effective values of the lanes, as voice_modulation::apply_slot moves them.
template <class V>
struct LaneValues {
    V freq[kNumOperators], fold[kNumOperators], level[kNumOperators], pan[kNumOperators];
    V fm, fb, gain, mix;
    LaneJob* job;

    // A lane whose position has moved gets a new plan (a quantized LFO moves it in steps).
    [[gnu::always_inline]] void move_shape(int n, V position) {
        lane_shapes::OperatorPlans& plans = job->shapes[n];
        if (!lane_math::any(position != load<V>(plans.morph))) return;
        bool moved = false;
        for (int l = 0; l < job->count; ++l) {
            if (position[l] != plans.morph[l]) {
                plans.set(l, voice_shapes::plan_operator_shape(position[l]), position[l]);
                moved = true;
            }
        }
        if (moved) plans.summarize(job->count);
    }
};

// The lanes' values as set, as voice_modulation::apply_slot reads them.
template <class V>
struct LaneSetValues {
    const LaneJob& job;
    [[gnu::always_inline]] V freq(int n) const { return load<V>(job.base_freq[n]); }
    [[gnu::always_inline]] V morph(int n) const { return load<V>(job.base_morph[n]); }
    [[gnu::always_inline]] V fold(int n) const { return load<V>(job.base_fold[n]); }
    [[gnu::always_inline]] V amp(int n) const { return load<V>(job.base_amp[n]); }
    [[gnu::always_inline]] V pan(int n) const { return load<V>(job.base_pan[n]); }
    [[gnu::always_inline]] V fm() const { return load<V>(job.base_fm); }
    [[gnu::always_inline]] V fb() const { return load<V>(job.base_fb); }
    [[gnu::always_inline]] V mix() const { return load<V>(job.base_mix); }
};

// One operator in every lane: its planned shapes (the plain sine with its near-Nyquist fade
// where every lane has it), the wave folder, level and envelope. Without Shaped every operator
// of the pass is the plain sine throughout, and the kernel holds no call.
template <bool Shaped, class V>
[[gnu::always_inline]] inline V lane_operator(const lane_shapes::OperatorPlans& shapes, V phase,
                                              V frequency, V fold, V level, V env, double sr) {
    using namespace lane_math;
    constexpr int W = sizeof(V) / sizeof(double);
    V v;
    if (!Shaped || shapes.sine_only) {
        v = voice_shapes::fade_near_nyquist(sin_of(phase), abs_of(frequency), sr);
    } else {
        alignas(64) double p[W], f[W], value[W];
        store(p, phase);
        store(f, frequency);
        lane_shapes::planned_shapes<W>(shapes, p, f, sr, value);
        v = load<V>(value);
    }
    return voice_shapes::fold_shape(v, fold) * level * env;
}

template <int Alg, int Stage, bool Shaped, class V>
[[gnu::always_inline]] inline void run_lane_stage(WiredSample<Alg, V>& ws, const LaneJob& job,
                                                  const V* phase, const LaneValues<V>& v,
                                                  const V* env, double sr) {
    constexpr StageMembers members = stage_members(Alg, Stage);
    ws.template tune_stage<Stage>();
    for (int k = 0; k < members.count; ++k) {
        const int n = members.op[k];
        ws.out[n] = lane_operator<Shaped>(job.shapes[n], phase[n], ws.inc[n], v.fold[n], v.level[n],
                                          env[n], sr);
    }
}

// The whole pass; always inlined into the entry point of its instruction set, so it is
// compiled once per set with that set's vector width.
template <int W, int Alg, bool Shaped>
[[gnu::always_inline]] inline void lane_block(LaneJob& job) {
    using V = typename lane_math::Lanes<W>::V;
    const double sr = job.sr;
    const double dt = 1.0 / sr;

    LaneValues<V> v;
    v.job = &job;
    const LaneSetValues<V> set{job};
    V phase[kNumOperators], prev[kNumOperators];
    for (int n = 0; n < kNumOperators; ++n) {
        v.freq[n] = load<V>(job.freq[n]);
        v.fold[n] = load<V>(job.fold[n]);
        v.level[n] = load<V>(job.level[n]);
        v.pan[n] = load<V>(job.pan[n]);
        phase[n] = load<V>(job.phase[n]);
        prev[n] = load<V>(job.prev[n]);
    }
    v.fm = load<V>(job.fm);
    v.fb = load<V>(job.fb);
    v.gain = load<V>(job.gain);
    v.mix = load<V>(job.mix);

    WiredSample<Alg, V> ws{v.freq, v.fm, v.fb, prev};
    for (int i = 0; i < job.num_samples; ++i) {
        if (job.moved.count > 0) {
            // Every sum starts at 0; LFO 1, 2 and 3 add in this order.
            const double* lfo = job.lfo + 3 * W * i;
            for (int s = 0; s < job.moved.count; ++s) {
                const int slot = job.moved.slot[s];
                V sum = {};
                for (int k = 0; k < kNumLfos; ++k) {
                    if (job.route[k].slot == slot) sum += load<V>(lfo + k * W) * job.route[k].scale;
                }
                voice_modulation::apply_slot(slot, sum, set, v);
            }
        }

        V env[kEnvRows];
        for (int r = 0; r < kEnvRows; ++r) env[r] = load<V>(job.env_row[r] + job.env_step[r] * i);
        const V master = env[kNumOperators];

        // Filled field by field: a fresh aggregate would clear its wide arrays with a block
        // store every sample.
        ws.fm = v.fm;
        ws.fb = v.fb;
        for (int n = 0; n < kNumOperators; ++n) {
            ws.out[n] = V{};
            ws.inc[n] = v.freq[n];
        }
        run_lane_stage<Alg, 0, Shaped>(ws, job, phase, v, env, sr);
        run_lane_stage<Alg, 1, Shaped>(ws, job, phase, v, env, sr);
        run_lane_stage<Alg, 2, Shaped>(ws, job, phase, v, env, sr);
        ws.finish();
        V left = {}, right = {};
        ws.hear(v.mix, v.pan, left, right);
        ws.remember(prev);

        const V l = left * master * v.gain;
        const V r = right * master * v.gain;
        for (int lane = 0; lane < job.count; ++lane) {
            job.out[lane][2 * i] = static_cast<float>(l[lane]);
            job.out[lane][2 * i + 1] = static_cast<float>(r[lane]);
        }

        for (int n = 0; n < kNumOperators; ++n) {
            const V p = phase[n] + TWO_PI * ws.inc[n] * dt;
            phase[n] = p > TWO_PI ? p - TWO_PI : p;
        }
    }

    for (int n = 0; n < kNumOperators; ++n) {
        store(job.phase[n], phase[n]);
        store(job.prev[n], prev[n]);
    }
}

using LaneKernel = void (*)(LaneJob&);

template <int Alg, bool Shaped>
void lanes_sse2(LaneJob& job) {
    lane_block<2, Alg, Shaped>(job);
}

template <int Alg, bool Shaped>
ZARVO_TARGET_AVX2 void lanes_avx2(LaneJob& job) {
    lane_block<4, Alg, Shaped>(job);
}

template <int Alg, bool Shaped>
ZARVO_TARGET_AVX512 void lanes_avx512(LaneJob& job) {
    lane_block<8, Alg, Shaped>(job);
}

// By shaped (0 plain sines only, 1 any shape), width index and algorithm.
template <bool Shaped, int... Algs>
constexpr std::array<std::array<LaneKernel, NUM_ALGORITHMS>, 3> make_kernels(
    std::integer_sequence<int, Algs...>) {
    return {{{&lanes_sse2<Algs, Shaped>...},
             {&lanes_avx2<Algs, Shaped>...},
             {&lanes_avx512<Algs, Shaped>...}}};
}

constexpr std::array<std::array<std::array<LaneKernel, NUM_ALGORITHMS>, 3>, 2> kKernels = {
    make_kernels<false>(std::make_integer_sequence<int, NUM_ALGORITHMS>{}),
    make_kernels<true>(std::make_integer_sequence<int, NUM_ALGORITHMS>{})};

bool is_shape_slot(int slot) {
    return slot >= voice_modulation::kShape && slot < voice_modulation::kShape + kNumOperators;
}

// Voices that may share a pass: one algorithm, one LFO routing, one sample rate.
bool same_group(const VoiceRenderInputs& a, const VoiceRenderInputs& b) {
    return normalize_algorithm(a.algorithm) == normalize_algorithm(b.algorithm) &&
           a.sample_rate == b.sample_rate && a.num_samples == b.num_samples &&
           std::equal(a.lfo_target, a.lfo_target + kNumLfos, b.lfo_target);
}

}  // namespace

bool holds_level(const float* e, int n) {
    if (n <= 0) return true;
    typedef float F4 __attribute__((vector_size(16)));  // one baseline register
    typedef std::int32_t I4 __attribute__((vector_size(16)));
    const F4 first = F4{} + e[0];
    I4 differs = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) differs |= lane_math::load<F4>(e + i) != first;
    bool tail = false;
    for (; i < n; ++i) tail = tail || e[i] != e[0];
    // Every bit of the four 32-bit flags counts, so the flags are tested as plain integers.
    return !tail && (differs[0] | differs[1] | differs[2] | differs[3]) == 0;
}

VoiceLaneRenderer::VoiceLaneRenderer() {
    constexpr int kTypicalBlock = 512;
    lfo_.reserve(static_cast<std::size_t>(6 * kNumLfos * kTypicalBlock));
    lanes_.reserve(static_cast<std::size_t>((kEnvRows + kNumLfos) * kMaxLanes * kTypicalBlock));
}

namespace {

// Which voices run in lanes: those that suit them and have at least one partner. group[k] is the
// first voice of voice k's group, or −1 for a voice on its own.
void choose_groups(int count, const VoiceRenderInputs* const* in, int width, int* group) {
    for (int k = 0; k < count; ++k) {
        group[k] = -1;
        if (width < 2 || k >= VoiceLaneRenderer::kMaxVoices) continue;
        for (int j = 0; j < k && group[k] < 0; ++j) {
            if (group[j] == j && same_group(*in[j], *in[k])) group[k] = j;
        }
        if (group[k] < 0) group[k] = k;
    }
    const int grouped = std::min(count, VoiceLaneRenderer::kMaxVoices);
    for (int k = 0; k < grouped; ++k) {
        if (group[k] < 0) continue;
        int members = 0;
        for (int j = 0; j < grouped; ++j) members += group[j] == group[k];
        if (members < 2) group[k] = -1;
    }
}

// The voices of one pass, in voice order.
struct PassVoices {
    int voice[kMaxLanes] = {};
    int count = 0;
};

// The next pass: from voice `first` on, up to `width` voices of its group not yet done, which
// are marked done.
PassVoices take_pass(int first, int count, int width, const int* group, bool* done) {
    PassVoices pass;
    for (int k = first; k < std::min(count, VoiceLaneRenderer::kMaxVoices) && pass.count < width;
         ++k) {
        if (group[k] == group[first] && !done[k]) {
            pass.voice[pass.count++] = k;
            done[k] = true;
        }
    }
    return pass;
}

// The per-lane values of a pass: its routing, each voice's values as set and as they stand at
// the block start, shape plans, carried phases and memories. Lanes beyond the pass's voices
// repeat the first voice and write nowhere.
void fill_lanes(LaneJob& job, const PassVoices& pass, int width, const VoiceRenderInputs* const* in,
                const VoiceRenderState* const* state, float* const* out) {
    const VoiceRenderInputs& lead = *in[pass.voice[0]];
    job.num_samples = lead.num_samples;
    job.count = pass.count;
    job.sr = static_cast<double>(lead.sample_rate);
    for (int k = 0; k < kNumLfos; ++k) {
        job.route[k] = voice_modulation::route_for(lead.lfo_target[k]);
    }
    job.moved = voice_modulation::voice_slots_of(job.route);
    for (int lane = 0; lane < width; ++lane) {
        const bool used = lane < pass.count;
        const int k = used ? pass.voice[lane] : pass.voice[0];
        const VoiceRenderInputs& vin = *in[k];
        const VoiceRenderState& st = *state[k];
        const voice_modulation::VoiceValues eff = voice_modulation::unmodulated_voice(vin);
        for (int op = 0; op < kNumOperators; ++op) {
            job.base_freq[op][lane] = vin.freq[op];
            job.base_fold[op][lane] = vin.fold[op];
            job.base_amp[op][lane] = vin.amp[op];
            job.base_pan[op][lane] = vin.pan[op];
            job.freq[op][lane] = eff.freq[op];
            job.fold[op][lane] = eff.fold[op];
            job.level[op][lane] = eff.level[op];
            job.pan[op][lane] = eff.pan[op];
            job.phase[op][lane] = st.phase[op];
            job.prev[op][lane] = st.fb_state[op];
            job.base_morph[op][lane] = vin.wave_morph[op];
            job.shapes[op].set(lane, eff.plan[op], eff.morph[op]);
        }
        job.base_fm[lane] = vin.limited_fm_amount;
        job.base_fb[lane] = vin.feedback_amount;
        job.base_mix[lane] = vin.mix_level;
        job.fm[lane] = eff.fm;
        job.fb[lane] = eff.fb;
        job.gain[lane] = eff.gain;
        job.mix[lane] = eff.mix;
        job.out[lane] = used ? out[k] : nullptr;
    }
    for (auto& plans : job.shapes) plans.summarize(pass.count);
}

// The pass's envelope and LFO values, interleaved by lane into `rows` (the envelope rows, then
// the LFO values sample by sample) and written in order; an envelope row that every voice holds
// at one level through the block is written once. Unused lanes keep whatever an earlier pass
// left there (finite values nobody reads).
void interleave_rows(LaneJob& job, const PassVoices& pass, int width,
                     const VoiceRenderInputs* const* in, const double* const* lfo_rows,
                     double* rows) {
    const int n = job.num_samples;
    const int m = pass.count;
    const float* env_src[kEnvRows][kMaxLanes];
    const double* lfo_src[kNumLfos][kMaxLanes];
    for (int lane = 0; lane < m; ++lane) {
        const VoiceRenderInputs& vin = *in[pass.voice[lane]];
        for (int op = 0; op < kNumOperators; ++op) env_src[op][lane] = vin.env[op];
        env_src[kNumOperators][lane] = vin.master_env;
        for (int j = 0; j < kNumLfos; ++j) {
            lfo_src[j][lane] = lfo_rows[kNumLfos * pass.voice[lane] + j];
        }
    }
    for (int r = 0; r < kEnvRows; ++r) {
        double* row = rows + static_cast<std::size_t>(r * width) * n;
        job.env_row[r] = row;
        bool level = true;
        for (int lane = 0; lane < m; ++lane) level = level && holds_level(env_src[r][lane], n);
        job.env_step[r] = level ? 0 : width;
        const int samples = level ? 1 : n;
        for (int i = 0; i < samples; ++i) {
            for (int lane = 0; lane < m; ++lane) row[i * width + lane] = env_src[r][lane][i];
        }
    }
    double* lfo = rows + static_cast<std::size_t>(kEnvRows * width) * n;
    job.lfo = lfo;
    bool lfo_used[kNumLfos];
    for (int j = 0; j < kNumLfos; ++j) {
        lfo_used[j] = voice_modulation::is_voice_slot(job.route[j].slot);
    }
    for (int i = 0; i < n; ++i) {
        double* l = lfo + static_cast<std::size_t>(kNumLfos * width) * i;
        for (int j = 0; j < kNumLfos; ++j) {
            if (!lfo_used[j]) continue;
            for (int lane = 0; lane < m; ++lane) l[j * width + lane] = lfo_src[j][lane][i];
        }
    }
}

// The pass's kernel: its algorithm's, on the path's instruction set; a pass of plain sines that
// no LFO reshapes takes the kernel without the shape calls.
void run_kernel(LaneJob& job, SimdPath path, int algorithm) {
    bool shaped = false;
    for (const auto& plans : job.shapes) shaped = shaped || !plans.sine_only;
    for (const auto& r : job.route) shaped = shaped || is_shape_slot(r.slot);
    kKernels[shaped][static_cast<std::size_t>(path) - 1]
            [static_cast<std::size_t>(normalize_algorithm(algorithm))](job);
}

// The block-end phases and memories of the pass's lanes, back into their voices' states.
void store_lanes(const LaneJob& job, const PassVoices& pass, VoiceRenderState* const* state) {
    for (int lane = 0; lane < pass.count; ++lane) {
        VoiceRenderState& st = *state[pass.voice[lane]];
        for (int op = 0; op < kNumOperators; ++op) {
            st.phase[op] = job.phase[op][lane];
            st.fb_state[op] = job.prev[op][lane];
        }
    }
}

}  // namespace

void VoiceLaneRenderer::render(int count, const VoiceRenderInputs* const* in,
                               VoiceRenderState* const* state, float* const* out, SimdPath path) {
    int group[kMaxVoices];
    choose_groups(count, in, lanes_of(path), group);

    // In voice order, as voice after voice would: the LFOs of lane voices, or the whole block of
    // a voice on its own. Only the LFOs draw from the random source.
    const int n = count > 0 ? in[0]->num_samples : 0;
    const std::size_t rows = static_cast<std::size_t>(kNumLfos) * static_cast<std::size_t>(n);
    int lane_voices = 0;
    for (int k = 0; k < count; ++k) {
        if (k < kMaxVoices && group[k] >= 0) ++lane_voices;
    }
    if (lfo_.size() < rows * static_cast<std::size_t>(lane_voices)) {
        lfo_.resize(rows * static_cast<std::size_t>(lane_voices));
    }
    const double* lfo_rows[kMaxVoices * kNumLfos];
    int row = 0;
    for (int k = 0; k < count; ++k) {
        if (k >= kMaxVoices || group[k] < 0) {
            render_fm_voice_jit(*in[k], *state[k], out[k]);
            continue;
        }
        double* lfo = lfo_.data() + rows * static_cast<std::size_t>(row++);
        double* voice_rows[kNumLfos] = {lfo, lfo + n, lfo + 2 * n};
        voice_modulation::run_voice_lfos(*in[k], n, *state[k], voice_rows, path);
        for (int j = 0; j < kNumLfos; ++j) lfo_rows[kNumLfos * k + j] = voice_rows[j];
    }
    if (lane_voices > 0) run_passes(count, in, state, lfo_rows, out, group, path);
}

void VoiceLaneRenderer::render_operators(int count, const VoiceRenderInputs* const* in,
                                         VoiceRenderState* const* state,
                                         const double* const* lfo_rows, float* const* out,
                                         SimdPath path) {
    int group[kMaxVoices];
    choose_groups(count, in, lanes_of(path), group);
    bool any_lanes = false;
    for (int k = 0; k < count; ++k) {
        if (k >= kMaxVoices || group[k] < 0) {
            render_fm_voice_operators_jit(*in[k], *state[k], lfo_rows + kNumLfos * k, out[k]);
        } else {
            any_lanes = true;
        }
    }
    if (any_lanes) run_passes(count, in, state, lfo_rows, out, group, path);
}

void VoiceLaneRenderer::run_passes(int count, const VoiceRenderInputs* const* in,
                                   VoiceRenderState* const* state, const double* const* lfo_rows,
                                   float* const* out, const int* group, SimdPath path) {
    const int width = lanes_of(path);
    const int n = in[0]->num_samples;
    const std::size_t lane_values =
        static_cast<std::size_t>((kEnvRows + kNumLfos) * width) * static_cast<std::size_t>(n);
    if (lanes_.size() < lane_values) lanes_.resize(lane_values);

    // Passes of up to `width` voices of one group; a larger group's later voices start another.
    bool done[kMaxVoices] = {};
    for (int first = 0; first < std::min(count, kMaxVoices); ++first) {
        if (group[first] < 0 || done[first]) continue;
        const PassVoices pass = take_pass(first, count, width, group, done);
        LaneJob job;
        fill_lanes(job, pass, width, in, state, out);
        interleave_rows(job, pass, width, in, lfo_rows, lanes_.data());
        run_kernel(job, path, in[pass.voice[0]]->algorithm);
        store_lanes(job, pass, state);
    }
}

}  // namespace zarvo
