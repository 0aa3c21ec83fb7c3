// The sound engine's front door: a fixed pool of FM voices, the note tables that say which note
// plays on which voice, the arpeggiator and the master chain (tape delay, DJ filter, compressor,
// soft clip). The audio thread renders blocks; the user-interface thread starts and ends notes,
// writes parameters and runs the panic reset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chain/active_voice_map.h"
#include "chain/arpeggiator.h"
#include "chain/compressor.h"
#include "chain/dj_filter.h"
#include "chain/stereo_delay.h"
#include "chain/synth_mutex.h"
#include "engine/engine_random.h"
#include "engine/fm_synth.h"
#include "engine/voice_modulation.h"

namespace zarvo {

// Block-rate modulation of the master chain, read from voice 0's LFOs at a block's start.
struct MasterModulation {
    double time1 = 0.0;   // delay time modulation, left
    double time2 = 0.0;   // delay time modulation, right
    double filter = 0.0;  // cutoff modulation, units of five octaves
    double res = 0.0;     // resonance modulation
};

// Locking: every public operation without a leading underscore takes `mutex` for its whole
// duration, generate_samples included (for the whole block). The operations with a leading
// underscore do not lock: they run either inside one of the locked operations (the arpeggiator's
// callbacks fire inside the render) or under a hold the caller has taken. Code that reads or
// writes fields directly (parameter handlers, the display) takes `mutex` itself.
class PolyFMSynth {
  public:
    // max_voices must be at least 1 (voice 0 is the one taken over when all are busy).
    explicit PolyFMSynth(int sample_rate = 44100, int max_voices = 3, bool warmup = true);
    PolyFMSynth(const PolyFMSynth&) = delete;  // the arpeggiator's callbacks point at this object
    PolyFMSynth& operator=(const PolyFMSynth&) = delete;

    // Fixed at construction: read from any thread without the mutex.
    int sample_rate;  // Hz, handed to every voice and effect
    int max_voices;   // size of the voice pool, fixed for the object's life
    std::vector<FMSynth> voices;
    // The note tables (active_voices, voice_keys, voice_gains) are written by note starts and
    // ends on the user-interface thread and by the arpeggiator's notes inside a render on the
    // audio thread, both under `mutex`.
    ActiveVoiceMap active_voices;         // note identity → voice index, in insertion order
    std::vector<std::string> voice_keys;  // note identity owning voice i; "" when free
    // Loudness of voice i's note from its velocity, (velocity / 127)²; kept through the release.
    // 1.0 (every computer-keyboard note) leaves the voice's samples untouched.
    std::vector<double> voice_gains;
    double master_volume = 0.7;  // gain on the sum of the voices
    Arpeggiator arpeggiator;
    StereoDelay delay;
    Compressor compressor;
    DJFilter filter;

    // This synthesizer's own random source, lent to the thread that renders it; null: the
    // process-wide one (the dashboard and the offline renderer). A plugin instance has its own,
    // so instances rendered on different threads never share one.
    std::unique_ptr<RandomEngine> own_random;

    // The synthesizer-wide lock (see above). Plain, not recursive: nothing re-enters it.
    SynthMutex mutex;

    // Takes `mutex`: whether every block from now on is silence made without running anything
    // until another hold of `mutex` changes something — no voice sounds, the arpeggiator holds
    // no key and the chain's memories rest. `changes` receives mutex.changes() as this hold
    // leaves it, the count a later change moves on from.
    bool resting(std::uint64_t& changes);

    // Note routing: through the arpeggiator when it is enabled, straight to a voice otherwise.
    // `gain` scales the note's loudness (see voice_gains).
    void trigger_note(std::string_view key, double freq, double gain = 1.0);
    void release_note(std::string_view key);

    // Caller holds `mutex`: trigger_note and release_note without taking it.
    void _route_note_on(std::string_view key, double freq, double gain = 1.0);
    void _route_note_off(std::string_view key);

    // Caller holds `mutex`. Starts key on a voice unless it is already sounding; an empty key is
    // not a note identity and is ignored, and so is a frequency that is not finite and positive.
    void _internal_trigger_note(std::string_view key, double freq, double gain = 1.0);
    // Caller holds `mutex`. Releases key's voice; unknown keys are ignored.
    void _internal_release_note(std::string_view key);
    // Caller holds `mutex`. Lowest free voice, else takes voice 0 over (its key stops being
    // tracked).
    int _find_free_voice();

    // Switches the arpeggiator, carrying the sounding or held notes across.
    void set_arpeggiator_enabled(bool enabled);
    // Caller holds `mutex`. Allocates nothing for note identities of up to 15 characters.
    void _set_arpeggiator_enabled(bool enabled);

    // Renders one block of n stereo frames (2 × n interleaved floats) into out, its block-rate
    // work (arpeggio step, glide, master modulation, the LFOs' block-start rules) at its start.
    // Ends a grid block that `render` left unfinished. Allocates nothing for n up to the
    // largest block asked for so far (512 is reserved at construction).
    void generate_samples(int n, float* out);
    std::vector<float> generate_samples(int n);  // convenience form

    // When nothing sounds and the chain's memories are at rest, a block is silence and nothing
    // runs; off only to compare against the full render. Render thread.
    bool rest_when_silent = true;
    std::uint64_t rested_frames = 0;  // frames made that way so far

    // Frames in a block of the fixed grid that `render` keeps.
    static constexpr int kGridBlock = 512;
    // Renders the next n stereo frames (any n >= 0) of a stream whose block-rate work stays on
    // a fixed grid of kGridBlock frames, counted from the first call: the stream is the same
    // however it is cut into calls, and equals generate_samples(kGridBlock) block after block.
    // A note started or ended between two calls sounds from the next frame, as does a pitch
    // bend; other changes take effect at the next grid block. Allocates nothing.
    void render(int n, float* out);
    void _render(int n, float* out);  // caller holds `mutex`
    // Frames already rendered of the current grid block (0 at a grid boundary).
    int grid_position() const { return grid_pos_; }

    // Writes one voice field on every voice; cents fields retune at once. A value that is not
    // finite changes nothing.
    void update_all_voices(const VoiceField& field, double value);
    // Caller holds `mutex`: the same write, so several can land within one hold.
    void _update_all_voices(const VoiceField& field, double value);
    void set_glide_time(double seconds);  // a non-finite time changes nothing
    void set_filter(double value);        // knob −1 … +1
    void set_filter_resonance(double q);
    void set_filter_order(double order);

    // The pitch wheel: every voice's frequency times `factor` (1 exactly for the wheel's
    // centre), sounding voices included, from the next block (from the next frame within a
    // grid block). A factor that is not finite and positive changes nothing.
    void set_pitch_bend(double factor);
    void _set_pitch_bend(double factor);  // caller holds `mutex`

    // Pre-roll: runs every block kernel once on scratch data so first-use costs are paid before
    // the first note; touches none of the synthesizer's state. Does not take `mutex` (it reads
    // nothing shared), so a progress callback may pump the user interface freely.
    using ProgressCallback = std::function<void(const std::string& message, double fraction)>;
    void warm_up_jit(const ProgressCallback& progress = {});

    // The "KILL" reset: forgets every note, the arpeggiator's held keys included, and silences
    // every voice at once. Leaves the arpeggiator's settings, the effects' memories, LFO phases
    // and glide state alone.
    void panic();
    void _panic();  // caller holds `mutex`; prints nothing (it may run on the audio thread)

  private:
    // A voice's part in the current block: what its block-rate work prepared for the rest of
    // the block. Written and read by the render alone (and flagged by note starts, under the
    // same hold).
    struct BlockVoice {
        bool in_block = false;       // renders in the current block
        bool refresh = false;        // its pitch changed since its inputs were filled
        bool retriggered = false;    // a note started on it since then
        VoiceRenderInputs in;        // the block's inputs (length and envelopes set per part)
        VoiceRenderState lfo_start;  // the LFO state where the rows begin
        int rows_from = 0;           // block frame of the rows' first value
        voice_modulation::LfoDrawLog draws;  // LFO 3's draws since rows_from
        float peak = 0.0f;                   // loudest sample of the block so far
    };

    void _begin_block(int length);         // block-rate work for a block of `length` frames
    void _render_part(int n, float* out);  // the next n frames of the current block
    void _end_block();                     // frees the voices the block left silent
    // Whether a part of silence would leave the chain's output and memories exactly as they are.
    bool _chain_at_rest() const;
    void _join_block(int v);           // voice v starts sounding at the current frame
    void _refresh_block_voice(int v);  // voice v's note or pitch changed at the current frame
    // Voice v's three LFO rows from block frame `frame` on.
    std::array<double*, kNumLfos> _lfo_rows(int v, int frame);

    // The render's scratch: sized at construction, then used (and grown for a larger block) by
    // the audio thread alone, inside generate_samples.
    void _ensure_scratch(
        int n);  // grows the scratch blocks; called outside the audio path normally
    std::vector<float> mix_buf_;          // sum of the voices, 2 × capacity floats
    std::vector<float> voice_buf_;        // the sounding voices' blocks, one after another
    std::vector<FMSynth*> voice_ptrs_;    // the sounding voices of the block being rendered
    std::vector<float*> voice_outs_;      // their blocks in voice_buf_
    std::vector<double> sounding_gains_;  // their velocity gains
    VoiceLaneRenderer lanes_;             // renders voices together in vector lanes
    std::vector<ArpNote> carried_notes_;  // notes an arpeggiator switch carries across

    // The current block: its length, the frames rendered of it, its master modulation, each
    // voice's part in it and each voice's LFO rows (three rows of block_capacity_ values).
    int block_length_ = 0;
    int grid_pos_ = 0;
    MasterModulation block_mod_;
    std::vector<BlockVoice> block_voices_;
    std::vector<double> lfo_rows_;
    int block_capacity_ = 0;
    std::vector<VoiceRenderInputs*> part_inputs_;
    std::vector<VoiceRenderState> part_states_;
    std::vector<VoiceRenderState*> part_state_ptrs_;
    std::vector<const double*> part_rows_;  // three LFO rows per sounding voice
};

}  // namespace zarvo
