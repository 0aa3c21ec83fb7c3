#include "chain/poly_fm_synth.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "chain/non_finite_guard.h"
#include "chain/soft_clip.h"
#include "engine/basic_wave.h"
#include "engine/render_fm_voice.h"
#include "engine/simd_path.h"
#include "engine/tuning.h"
#include "engine/voice_fields.h"

namespace zarvo {

namespace {

constexpr int kReservedBlock = 512;  // frames; the dashboard's block size

int checked_voice_count(int max_voices) {
    if (max_voices < 1) throw std::invalid_argument("PolyFMSynth needs at least one voice");
    return max_voices;
}

void reset_envelope(ADSREnvelope& env) {
    env.state = EnvelopeState::idle;
    env.current_level = 0.0;
    env.samples_in_state = 0;
}

void add_master_source(MasterModulation& m, int target, double value, double depth) {
    switch (target) {
        case DELAY_TIME1:
            m.time1 += value * depth * 4.0;
            break;
        case DELAY_TIME2:
            m.time2 += value * depth * 4.0;
            break;
        case MAIN_FILTER:
            m.filter += value * depth;
            break;
        case MAIN_FILTER_RES:
            m.res += value * depth;
            break;
        default:
            break;  // acts inside the voices
    }
}

// Voice 0 as its last render left it: LFO 1 and 2 as sines of their phases whatever their shape,
// LFO 3 as its held value before smoothing.
MasterModulation read_master_modulation(const FMSynth& v) {
    MasterModulation m;
    add_master_source(m, v.lfo_target, std::sin(v.lfo_phase), v.lfo_depth);
    add_master_source(m, v.lfo2_target, std::sin(v.lfo2_phase), v.lfo2_depth);
    add_master_source(m, v.lfo3_target, v.lfo3_held_val, v.lfo3_depth);
    return m;
}

void clean_non_finite(float* samples, int count) {
    for (int i = 0; i < count; ++i) {
        const float x = samples[i];
        if (std::isnan(x))
            samples[i] = 0.0f;
        else if (std::isinf(x))
            samples[i] = x > 0.0f ? 1.0f : -1.0f;
    }
}

// Runs one pre-roll step, reporting a failure with its console line and carrying on.
template <class Step>
void guarded_step(const char* what, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        std::cout << "JIT Warmup Error (" << what << "): " << e.what() << std::endl;
    } catch (...) {
        std::cout << "JIT Warmup Error (" << what << "): unknown error" << std::endl;
    }
}

}  // namespace

PolyFMSynth::PolyFMSynth(int sample_rate_, int max_voices_, bool warmup)
    : sample_rate(sample_rate_),
      max_voices(checked_voice_count(max_voices_)),
      voices(static_cast<std::size_t>(max_voices), FMSynth(sample_rate_)),
      active_voices(static_cast<std::size_t>(max_voices)),
      voice_keys(static_cast<std::size_t>(max_voices)),
      voice_gains(static_cast<std::size_t>(max_voices), 1.0),
      arpeggiator(
          sample_rate_,
          // A step's note is the arpeggiator's active note, which carries the key's loudness.
          [this](const std::string& key, double freq) {
              _internal_trigger_note(key, freq,
                                     arpeggiator.active_note ? arpeggiator.active_note->gain : 1.0);
          },
          [this](const std::string& key) { _internal_release_note(key); }),
      delay(sample_rate_),
      compressor(sample_rate_),
      filter(sample_rate_) {
    // Room for pattern keys, so the arpeggiator's steps never grow a slot on the audio thread.
    for (auto& slot : voice_keys) slot.reserve(ActiveVoiceMap::kKeyCapacity);
    voice_ptrs_.resize(voices.size());
    sounding_gains_.resize(voices.size());
    voice_outs_.resize(voices.size());
    block_voices_.resize(voices.size());
    part_inputs_.resize(voices.size());
    part_states_.resize(voices.size());
    part_state_ptrs_.resize(voices.size());
    part_rows_.resize(static_cast<std::size_t>(kNumLfos) * voices.size());
    for (std::size_t v = 0; v < voices.size(); ++v) part_state_ptrs_[v] = &part_states_[v];
    carried_notes_.reserve(std::max<std::size_t>(ARP_MAX_HELD_NOTES, voices.size()));
    _ensure_scratch(kReservedBlock);
    if (warmup) warm_up_jit();
}

void PolyFMSynth::trigger_note(std::string_view key, double freq, double gain) {
    std::lock_guard lock(mutex);
    _route_note_on(key, freq, gain);
}

void PolyFMSynth::release_note(std::string_view key) {
    std::lock_guard lock(mutex);
    _route_note_off(key);
}

void PolyFMSynth::_route_note_on(std::string_view key, double freq, double gain) {
    if (!std::isfinite(freq) || freq <= 0.0) return;  // not a pitch, for a voice or an arpeggio
    if (arpeggiator.enabled)
        arpeggiator.add_note(key, freq, gain);
    else
        _internal_trigger_note(key, freq, gain);
}

void PolyFMSynth::_route_note_off(std::string_view key) {
    if (arpeggiator.enabled)
        arpeggiator.remove_note(key);
    else
        _internal_release_note(key);
}

void PolyFMSynth::_internal_trigger_note(std::string_view key, double freq, double gain) {
    // An empty key would look like a free slot in voice_keys and break the tables' inverse.
    if (key.empty() || active_voices.contains(key)) return;  // no retrigger, no pitch change
    // A pitch that is not a finite positive frequency would poison the voice it lands on.
    if (!std::isfinite(freq) || freq <= 0.0) return;
    const int i = _find_free_voice();
    FMSynth& voice = voices[static_cast<std::size_t>(i)];
    voice.set_frequency(freq);
    voice.trigger_note();
    BlockVoice& block = block_voices_[static_cast<std::size_t>(i)];
    block.refresh = block.retriggered = true;  // inside a block, it sounds from this frame
    voice_gains[static_cast<std::size_t>(i)] = gain;
    active_voices.insert(key, i);
    voice_keys[static_cast<std::size_t>(i)].assign(key.data(), key.size());
}

void PolyFMSynth::_internal_release_note(std::string_view key) {
    const int i = active_voices.find(key);
    if (i < 0) return;
    voices[static_cast<std::size_t>(i)].release_note();
    active_voices.erase(key);
    voice_keys[static_cast<std::size_t>(i)].clear();
}

int PolyFMSynth::_find_free_voice() {
    for (std::size_t i = 0; i < voice_keys.size(); ++i)
        if (voice_keys[i].empty()) return static_cast<int>(i);
    // All busy: voice 0 is taken over whatever the age of its note. Its note is not released,
    // only forgotten, so its later release finds nothing.
    active_voices.erase(voice_keys[0]);
    voice_keys[0].clear();
    return 0;
}

void PolyFMSynth::set_arpeggiator_enabled(bool enabled) {
    std::lock_guard lock(mutex);
    _set_arpeggiator_enabled(enabled);
}

void PolyFMSynth::_set_arpeggiator_enabled(bool enabled) {
    if (arpeggiator.enabled == enabled) return;
    // The notes carried across wait in carried_notes_, reserved for every note the arpeggiator
    // can hold, so a switch inside the audio path allocates nothing.
    carried_notes_.clear();
    if (enabled) {
        // The sounding notes release and come back, at their own pitches, as arpeggio steps.
        for (const auto& [key, index] : active_voices) {
            const auto i = static_cast<std::size_t>(index);
            carried_notes_.push_back({key, voices[i].target_base_freq, voice_gains[i]});
        }
        for (const auto& note : carried_notes_) _internal_release_note(note.key);
        arpeggiator.enabled = true;
        for (const auto& note : carried_notes_)
            arpeggiator.add_note(note.key, note.freq, note.gain);
    } else {
        // The held keys go on sounding together as plain notes.
        carried_notes_.assign(arpeggiator.held_notes.begin(), arpeggiator.held_notes.end());
        arpeggiator.enabled = false;
        arpeggiator.stop_all();
        arpeggiator.held_notes.clear();
        arpeggiator.update_pattern();  // empties the pattern, keeping its entries for later
        for (const auto& note : carried_notes_)
            _internal_trigger_note(note.key, note.freq, note.gain);
    }
    carried_notes_.clear();
}

void PolyFMSynth::_ensure_scratch(int n) {
    const std::size_t needed = 2 * static_cast<std::size_t>(n);
    if (mix_buf_.size() < needed) {
        mix_buf_.resize(needed);
        voice_buf_.resize(needed * voices.size());
    }
    if (block_capacity_ < n) {
        block_capacity_ = n;
        lfo_rows_.resize(static_cast<std::size_t>(kNumLfos) * static_cast<std::size_t>(n) *
                         voices.size());
    }
}

void PolyFMSynth::generate_samples(int n, float* out) {
    std::lock_guard lock(mutex);
    if (n <= 0) return;
    const ScopedRandomSource random(own_random.get());
    _ensure_scratch(n);
    if (grid_pos_ > 0) _end_block();  // a grid block left unfinished ends here
    _begin_block(n);
    _render_part(n, out);
    _end_block();
}

bool PolyFMSynth::resting(std::uint64_t& changes) {
    std::lock_guard lock(mutex);
    // This hold counts once it ends: the count a later hold moves on from is one more.
    changes = mutex.changes() + 1;
    if (!rest_when_silent) return false;
    for (const FMSynth& voice : voices) {
        if (voice.active || voice.envelope.is_active()) return false;
    }
    // Idle voices' LFOs stand still, so the master modulation stays where it is.
    if (arpeggiator.enabled && (!arpeggiator.held_notes.empty() || arpeggiator.active_note))
        return false;
    return _chain_at_rest();
}

void PolyFMSynth::render(int n, float* out) {
    std::lock_guard lock(mutex);
    _render(n, out);
}

void PolyFMSynth::_render(int n, float* out) {
    const ScopedRandomSource random(own_random.get());
    while (n > 0) {
        if (grid_pos_ == 0) _begin_block(kGridBlock);
        const int part = std::min(n, block_length_ - grid_pos_);
        _render_part(part, out);
        if (grid_pos_ >= block_length_) _end_block();
        out += 2 * static_cast<std::size_t>(part);
        n -= part;
    }
}

void PolyFMSynth::_begin_block(int length) {
    block_length_ = length;
    grid_pos_ = 0;
    // A step that falls due ends and starts its notes now, so they sound from this block's start.
    if (arpeggiator.enabled) arpeggiator.process(length);

    // Read before any voice renders, so the chain follows voice 0 as the last block left it.
    block_mod_ = read_master_modulation(voices[0]);
    if (delay.linked) block_mod_.time1 = block_mod_.time2 = block_mod_.time1 + block_mod_.time2;

    // Voice by voice, so the LFOs draw from the random source in voice order. Idle voices are
    // left out: their LFOs stand still.
    for (std::size_t v = 0; v < voices.size(); ++v) {
        BlockVoice& block = block_voices_[v];
        block.in_block = block.refresh = block.retriggered = false;
        if (voices[v].active || voices[v].envelope.is_active()) _join_block(static_cast<int>(v));
    }
}

void PolyFMSynth::_join_block(int v) {
    FMSynth& voice = voices[static_cast<std::size_t>(v)];
    BlockVoice& block = block_voices_[static_cast<std::size_t>(v)];
    const int left = block_length_ - grid_pos_;
    voice.advance_block_rate(left);
    voice.fill_inputs(block.in);
    voice.load_state(block.lfo_start);
    block.rows_from = grid_pos_;
    block.draws = {};
    VoiceRenderState state = block.lfo_start;
    voice_modulation::run_voice_lfos(block.in, left, state, _lfo_rows(v, grid_pos_).data(),
                                     chosen_simd_path(), &block.draws);
    voice.store_state(state);  // only the LFO part differs from the voice's fields
    block.peak = 0.0f;
    block.in_block = true;
    block.refresh = block.retriggered = false;
}

std::array<double*, kNumLfos> PolyFMSynth::_lfo_rows(int v, int frame) {
    double* rows = lfo_rows_.data() + static_cast<std::size_t>(kNumLfos) *
                                          static_cast<std::size_t>(block_capacity_) *
                                          static_cast<std::size_t>(v);
    return {rows + frame, rows + block_capacity_ + frame, rows + 2 * block_capacity_ + frame};
}

void PolyFMSynth::_refresh_block_voice(int v) {
    FMSynth& voice = voices[static_cast<std::size_t>(v)];
    BlockVoice& block = block_voices_[static_cast<std::size_t>(v)];
    const bool retriggered = block.retriggered;
    block.refresh = block.retriggered = false;
    if (!block.in_block) {
        if (voice.active || voice.envelope.is_active()) _join_block(v);
        return;
    }
    voice.fill_inputs(block.in);  // the new note's pitch from this frame
    if (!retriggered || (!voice.lfo_retrig && !voice.lfo2_retrig)) return;

    // A retriggered LFO restarts here. The LFOs' state at this frame comes from running them
    // again from where the rows begin, with the random values they drew the first time; the
    // new note's start phases replace the retriggered ones, and the rows from here on follow.
    VoiceRenderState state = block.lfo_start;
    block.draws.repeating = true;
    block.draws.next = 0;
    voice_modulation::run_voice_lfos(block.in, grid_pos_ - block.rows_from, state, nullptr,
                                     chosen_simd_path(), &block.draws);
    if (voice.lfo_retrig) state.lfo_phase[0] = voice.lfo_phase;
    if (voice.lfo2_retrig) state.lfo_phase[1] = voice.lfo2_phase;
    for (int k = 0; k < kNumOperators; ++k) {  // the operators keep what the new note gave them
        state.phase[k] = voice.*kOperatorFields[k].phase;
        state.fb_state[k] = voice.*kOperatorFields[k].fb_state;
    }
    block.lfo_start = state;
    block.rows_from = grid_pos_;
    block.draws = {};
    voice_modulation::run_voice_lfos(block.in, block_length_ - grid_pos_, state,
                                     _lfo_rows(v, grid_pos_).data(), chosen_simd_path(),
                                     &block.draws);
    voice.store_state(state);
}

void PolyFMSynth::_render_part(int n, float* out) {
    const int count = 2 * n;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (block_voices_[v].refresh) _refresh_block_voice(static_cast<int>(v));
    }

    // The sounding voices render together (in vector lanes where they can), then add up in
    // voice order.
    int sounding = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        FMSynth& voice = voices[v];
        BlockVoice& block = block_voices_[v];
        if (!block.in_block || (!voice.active && !voice.envelope.is_active())) continue;
        voice.render_envelopes(n, block.in);
        voice.load_state(part_states_[sounding]);
        const auto rows = _lfo_rows(static_cast<int>(v), grid_pos_);
        for (int k = 0; k < kNumLfos; ++k) part_rows_[kNumLfos * sounding + k] = rows[k];
        part_inputs_[sounding] = &block.in;
        voice_ptrs_[sounding] = &voice;
        voice_outs_[sounding] = voice_buf_.data() + static_cast<std::size_t>(sounding) * count;
        sounding_gains_[sounding] = voice_gains[v];
        ++sounding;
    }
    // Nothing sounds and every memory of the chain is at rest: the part is silence, exactly, and
    // nothing needs to run (an idle instrument costs next to nothing).
    if (sounding == 0 && rest_when_silent && _chain_at_rest()) {
        std::fill(out, out + count, 0.0f);
        rested_frames += static_cast<std::uint64_t>(n);
        delay.pass_silence(n);
        if (compressor.enabled) {
            compressor.envelope = 0.0;
            compressor.current_gr = 0.0;
        }
        grid_pos_ += n;
        return;
    }
    lanes_.render_operators(sounding, part_inputs_.data(), part_state_ptrs_.data(),
                            part_rows_.data(), voice_outs_.data(), chosen_simd_path());
    std::fill(out, out + count, 0.0f);
    for (int v = 0; v < sounding; ++v) {
        FMSynth& voice = *voice_ptrs_[v];
        // Only the operators' phases and memories moved; the LFOs ran at the block's start.
        for (int k = 0; k < kNumOperators; ++k) {
            voice.*kOperatorFields[k].phase = part_states_[v].phase[k];
            voice.*kOperatorFields[k].fb_state = part_states_[v].fb_state[k];
        }
        float* block = voice_outs_[v];
        BlockVoice& slot = block_voices_[static_cast<std::size_t>(voice_ptrs_[v] - voices.data())];
        slot.peak = std::max(slot.peak, block_peak(block, count));
        restart_poisoned_voice(voice, silence_non_finite(block, count));
        const double gain = sounding_gains_[v];
        if (gain == 1.0) {  // full velocity: the voice's samples exactly as rendered
            for (int k = 0; k < count; ++k) out[k] += block[k];
        } else {
            for (int k = 0; k < count; ++k) out[k] += static_cast<float>(block[k] * gain);
        }
    }
    for (int k = 0; k < count; ++k)
        out[k] = static_cast<float>(static_cast<double>(out[k]) * master_volume);
    // The delay line would keep a non-finite sample for seconds: it gets silence instead.
    silence_non_finite(out, count);

    delay.process(out, n, block_mod_.time1, block_mod_.time2);
    filter.process(out, n, block_mod_.filter, block_mod_.res);
    restart_poisoned_filter(filter);
    compressor.process(out, n);
    soft_clip_jit(out, n);
    clean_non_finite(out, count);
    grid_pos_ += n;
}

bool PolyFMSynth::_chain_at_rest() const {
    if (!delay.at_rest(block_mod_.time1, block_mod_.time2)) return false;
    for (const auto& channel : filter.state) {
        for (const float memory : channel) {
            if (memory != 0.0f) return false;
        }
    }
    // A detector this far below the smallest sample it could ever see changes nothing it will
    // compute again: the first sound lifts it to that sound's level, to the last bit.
    constexpr double kRestingDetector = 1e-64;
    return !compressor.enabled || std::fabs(compressor.envelope) < kRestingDetector;
}

void PolyFMSynth::_end_block() {
    filter.settle_when_inaudible();  // a filter ringing inaudibly on would never let it rest
    for (std::size_t v = 0; v < voices.size(); ++v) {
        BlockVoice& block = block_voices_[v];
        if (block.in_block) voices[v].free_if_silent(block.peak);
        block.in_block = block.refresh = block.retriggered = false;
    }
    grid_pos_ = 0;
}

std::vector<float> PolyFMSynth::generate_samples(int n) {
    std::vector<float> block(2 * static_cast<std::size_t>(n > 0 ? n : 0));
    generate_samples(n, block.data());
    return block;
}

void PolyFMSynth::update_all_voices(const VoiceField& field, double value) {
    std::lock_guard lock(mutex);
    _update_all_voices(field, value);
}

void PolyFMSynth::_update_all_voices(const VoiceField& field, double value) {
    if (!std::isfinite(value)) return;  // the voices keep what they have
    const bool retune = is_cents_field(field);
    for (auto& voice : voices) {
        voice.set_field(field, value);
        if (retune) voice.recalc_frequencies();
    }
}

void PolyFMSynth::set_glide_time(double seconds) {
    if (!std::isfinite(seconds)) return;
    std::lock_guard lock(mutex);
    for (auto& voice : voices) voice.glide_time = seconds;
}

void PolyFMSynth::set_pitch_bend(double factor) {
    std::lock_guard lock(mutex);
    _set_pitch_bend(factor);
}

void PolyFMSynth::_set_pitch_bend(double factor) {
    if (!std::isfinite(factor) || factor <= 0.0) return;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        if (voices[v].pitch_bend == factor) continue;
        voices[v].pitch_bend = factor;
        voices[v].recalc_frequencies();
        block_voices_[v].refresh = true;
    }
}

void PolyFMSynth::set_filter(double value) {
    std::lock_guard lock(mutex);
    filter.set_param(value);
}

void PolyFMSynth::set_filter_resonance(double q) {
    std::lock_guard lock(mutex);
    filter.set_q(q);
}

void PolyFMSynth::set_filter_order(double order) {
    std::lock_guard lock(mutex);
    filter.set_order(order);
}

void PolyFMSynth::warm_up_jit(const ProgressCallback& progress) {
    init_lookup_tables();
    announce_simd_path();
    std::cout << "Warming up JIT functions..." << std::endl;
    const auto start = std::chrono::steady_clock::now();
    auto report = [&](const char* message, double fraction) {
        if (progress) progress(message, fraction);
    };

    constexpr int kFrames = 32;
    std::vector<float> zeros(kFrames, 0.0f);       // mono scratch (envelopes)
    std::vector<float> block(2 * kFrames, 0.0f);   // stereo scratch block
    std::vector<float> delay_buf(2 * 1000, 0.0f);  // 1000-frame stereo delay buffer
    double delays[2] = {100.0, 100.0};             // frames

    report("JIT: Voices...", 0.1);
    guarded_step("Voice", [&] {
        VoiceRenderInputs in;
        in.num_samples = kFrames;
        for (int n = 0; n < kNumOperators; ++n) {
            in.freq[n] = 440.0 / (1 << n);
            in.fold[n] = 0.5;
            in.amp[n] = 0.5;
            in.pan[n] = 0.0;
            in.env[n] = zeros.data();
        }
        in.master_env = zeros.data();
        in.fm_amount = 1.0;
        in.mix_level = 0.5;
        in.sample_rate = 44100;
        in.limited_fm_amount = 1.0;
        in.feedback_amount = 0.0;
        for (double& f : in.lfo_freq) f = 5.0;
        in.lfo3_loop_steps = 16;
        in.algorithm = 0;
        VoiceRenderState state;  // all phases, held values and feedback memories at 0
        std::vector<float> out(2 * kFrames);
        render_fm_voice_jit(in, state, out.data());
    });

    report("JIT: Delay...", 0.4);
    guarded_step("Delay", [&] {
        apply_tape_delay_stereo_jit(block.data(), kFrames, delay_buf.data(), 1000, 0, delays,
                                    delays, 0.3, 0.5, 0.1, false);
    });

    report("JIT: Clipping...", 0.7);
    guarded_step("Clip", [&] { soft_clip_jit(block.data(), kFrames); });

    report("JIT: Compressor...", 0.9);
    guarded_step("Compressor", [&] {
        apply_compressor_jit(block.data(), kFrames, 0.0, 0.5, 4.0, 0.9, 0.99, 1.0);
    });

    report("JIT: Complete", 1.0);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.4f", elapsed);  // leaves std::cout's format alone
    std::cout << "JIT Warmup complete in " << seconds << "s" << std::endl;
}

void PolyFMSynth::panic() {
    std::lock_guard lock(mutex);
    std::cout << "Panic: Killing all sound." << std::endl;
    _panic();
}

void PolyFMSynth::_panic() {
    // The arpeggio forgets its keys too: it would otherwise play on by itself, and the key
    // releases that could stop it are forgotten with the keys. (The pattern's storage goes back
    // to its spares, so this allocates nothing on the audio thread either.)
    arpeggiator.stop_all();
    arpeggiator.held_notes.clear();
    arpeggiator.update_pattern();
    active_voices.clear();
    for (auto& slot : voice_keys) slot.clear();
    for (auto& voice : voices) {
        voice.active = false;
        for (ADSREnvelope* env :
             {&voice.envelope, &voice.osc1_adsr, &voice.osc2_adsr, &voice.osc3_adsr})
            reset_envelope(*env);
    }
}

}  // namespace zarvo
