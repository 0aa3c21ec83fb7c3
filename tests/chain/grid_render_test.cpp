// The grid render: a stream cut into parts of any size sounds exactly like whole 512-frame
// blocks, a note inside a block starts on its own frame, and the pitch wheel bends every voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "engine/flush_denormals.h"
#include "engine/tuning.h"

namespace zarvo {
namespace {

constexpr int kGrid = PolyFMSynth::kGridBlock;

struct NoteEvent {
    int block;  // applies before this grid block
    bool on;
    std::string key;
    double freq = 0.0;
};

struct Sound {
    const char* name;
    std::function<void(PolyFMSynth&)> setup;
    std::vector<NoteEvent> score;
    int blocks;
};

std::vector<float> render_by_blocks(const Sound& sound) {
    seed_engine_random(7);
    PolyFMSynth s(44100, 6, false);
    sound.setup(s);
    std::vector<float> out(2 * static_cast<std::size_t>(kGrid) * sound.blocks);
    for (int b = 0; b < sound.blocks; ++b) {
        for (const auto& e : sound.score) {
            if (e.block != b) continue;
            if (e.on) {
                s.trigger_note(e.key, e.freq);
            } else {
                s.release_note(e.key);
            }
        }
        s.generate_samples(kGrid, out.data() + 2 * static_cast<std::size_t>(kGrid) * b);
    }
    return out;
}

// The same score through render() in parts of `period` frames, cut again at each event.
std::vector<float> render_in_parts(const Sound& sound, int period) {
    seed_engine_random(7);
    PolyFMSynth s(44100, 6, false);
    sound.setup(s);
    const long total = static_cast<long>(kGrid) * sound.blocks;
    std::vector<float> out(2 * static_cast<std::size_t>(total));
    long done = 0;
    while (done < total) {
        for (const auto& e : sound.score) {
            if (static_cast<long>(e.block) * kGrid != done) continue;
            if (e.on) {
                s.trigger_note(e.key, e.freq);
            } else {
                s.release_note(e.key);
            }
        }
        const long next_block = (done / kGrid + 1) * kGrid;
        const long part = std::min({static_cast<long>(period), total - done, next_block - done});
        s.render(static_cast<int>(part), out.data() + 2 * done);
        done += part;
    }
    return out;
}

std::vector<NoteEvent> chord_score() {
    return {{0, true, "z", 130.81}, {0, true, "x", 164.81}, {0, true, "c", 196.0},
            {3, true, "v", 261.63}, {5, true, "b", 329.63}, {9, false, "x"},
            {11, false, "z"},       {12, true, "n", 392.0}, {14, false, "c"},
            {17, false, "v"},       {17, false, "b"},       {20, false, "n"}};
}

std::vector<Sound> sounds() {
    return {
        {"default", [](PolyFMSynth&) {}, chord_score(), 26},
        {"lfo on the filter, glide, delay",
         [](PolyFMSynth& s) {
             s.update_all_voices(&FMSynth::lfo_target, MAIN_FILTER);
             s.update_all_voices(&FMSynth::lfo_depth, 0.6);
             s.update_all_voices(&FMSynth::lfo_frequency, 3.3);
             s.update_all_voices(&FMSynth::lfo2_target, OSC1_SHAPE);
             s.update_all_voices(&FMSynth::lfo2_depth, 0.4);
             s.update_all_voices(&FMSynth::lfo2_frequency, 7.1);
             s.update_all_voices(&FMSynth::lfo2_retrig, 1.0);
             s.update_all_voices(&FMSynth::lfo2_start_phase, 0.25);
             s.update_all_voices(&FMSynth::lfo_quantize, 0.5);
             s.set_glide_time(0.15);
             s.set_filter(-0.3);
             s.set_filter_order(4);
             s.delay.mix = 0.4;
             s.delay.feedback = 0.5;
         },
         chord_score(), 26},
        {"random sample and hold on shape, voices out of step",
         [](PolyFMSynth& s) {
             s.update_all_voices(&FMSynth::lfo3_target, OSC2_SHAPE);
             s.update_all_voices(&FMSynth::lfo3_depth, 0.8);
             s.update_all_voices(&FMSynth::lfo3_frequency, 61.0);
             s.update_all_voices(&FMSynth::lfo3_tension, 0.3);
             s.update_all_voices(&FMSynth::lfo_target, LFO3_FREQ);  // LFOs that move LFOs
             s.update_all_voices(&FMSynth::lfo_depth, 0.5);
             s.update_all_voices(&FMSynth::lfo_frequency, 2.0);
             s.update_all_voices(&FMSynth::osc2_wave_morph, 4.0);
             s.delay.mix = 0.3;
         },
         chord_score(), 26},
        {"random arpeggio, two octaves",
         [](PolyFMSynth& s) {
             s.set_arpeggiator_enabled(true);
             s.arpeggiator.rate_hz = 13.0;
             s.arpeggiator.mode = "Random";
             s.arpeggiator.octave_range = 2;
             s.update_all_voices(&FMSynth::lfo_target, AMPLITUDE);
             s.update_all_voices(&FMSynth::lfo_depth, 0.3);
             s.update_all_voices(&FMSynth::lfo_retrig, 1.0);
         },
         chord_score(), 26},
    };
}

TEST(GridRender, AnyPartSizeGivesTheBitsOfWholeBlocks) {
    for (const Sound& sound : sounds()) {
        const std::vector<float> blocks = render_by_blocks(sound);
        double loudest = 0.0;
        for (float x : blocks) loudest = std::max(loudest, static_cast<double>(std::fabs(x)));
        EXPECT_GT(loudest, 0.01) << sound.name << " plays";
        for (int period : {1, 64, 100, 128, 333, 512, 1000}) {
            const std::vector<float> parts = render_in_parts(sound, period);
            ASSERT_EQ(parts.size(), blocks.size());
            std::size_t first = 0;
            while (first < parts.size() && std::bit_cast<std::uint32_t>(parts[first]) ==
                                               std::bit_cast<std::uint32_t>(blocks[first])) {
                ++first;
            }
            EXPECT_EQ(first, parts.size())
                << sound.name << " at " << period << " frames differs from frame " << first / 2;
        }
    }
}

// Renders `frames` frames in one call and returns them.
std::vector<float> take(PolyFMSynth& s, int frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    s.render(frames, out.data());
    return out;
}

TEST(GridRender, ANoteInsideABlockStartsOnItsOwnFrame) {
    // A plain sound (no block-rate modulation): struck k frames into a block, the stream from
    // frame k on is the stream of a note struck at a block boundary.
    for (int k : {1, 37, 200, 511}) {
        PolyFMSynth early(44100, 6, false), late(44100, 6, false);
        early.trigger_note("z", 220.0);
        const std::vector<float> reference = take(early, 3 * kGrid);
        const std::vector<float> before = take(late, k);
        EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float x) { return x == 0.0f; }));
        late.trigger_note("z", 220.0);
        const std::vector<float> after = take(late, 3 * kGrid);
        ASSERT_NE(after[4], 0.0f) << "sounds from its first frames, k = " << k;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(after[i], reference[i]) << "k = " << k << ", frame " << i / 2;
        }
    }
}

TEST(GridRender, AReleaseAndATakeOverInsideABlockActOnTheirFrames) {
    PolyFMSynth s(44100, 1, false);  // one voice: every new note takes it over
    s.update_all_voices(&FMSynth::lfo_retrig, 1.0);
    s.update_all_voices(&FMSynth::lfo_start_phase, 0.5);
    s.update_all_voices(&FMSynth::lfo_target, OSC1_FREQ);
    s.update_all_voices(&FMSynth::lfo_depth, 0.01);
    s.trigger_note("z", 220.0);
    take(s, 300);
    s.release_note("z");
    take(s, 100);  // frames 300 … 399 of the first block
    const FMSynth& voice = s.voices[0];
    EXPECT_EQ(voice.envelope.state, EnvelopeState::release);
    EXPECT_EQ(voice.envelope.samples_in_state, 100) << "released on frame 300";

    s.trigger_note("x", 330.0);
    take(s, 7);
    EXPECT_EQ(voice.envelope.state, EnvelopeState::attack);
    EXPECT_EQ(voice.envelope.samples_in_state, 7) << "struck again on frame 400";
    // The operators restarted at phase 0 on that frame.
    double phase = 0.0;
    for (int i = 0; i < 7; ++i) phase += TWO_PI * voice.osc3_frequency / 44100.0;
    EXPECT_NEAR(voice.osc3_phase, phase, 1e-9);
    // The retriggered LFO restarted there too: at the block's end it has run 112 frames from
    // its start phase (its rows reach the block's end).
    take(s, 105);
    EXPECT_EQ(s.grid_position(), 0);
    EXPECT_NEAR(voice.lfo_phase, 0.5 * TWO_PI + 112 * TWO_PI * voice.lfo_frequency / 44100.0, 1e-9);
}

TEST(GridRender, AnIdleInstrumentRestsAndSoundsExactlyAsIfItHadRun) {
    // Echoes with feedback, a steep filter and the compressor die away, the instrument idles,
    // then plays again: with and without resting, the same bits.
    const ScopedFlushDenormals flush;  // as the audio thread runs (tails reach exact zero)
    auto play = [](bool rest) {
        PolyFMSynth s(44100, 6, false);
        s.rest_when_silent = rest;
        s.delay.mix = 0.5;
        s.delay.feedback = 0.4;
        s.delay.time1_ms = 123.4567;
        s.delay.ping_pong = true;
        s.set_filter(-0.4);
        s.set_filter_order(4);
        s.update_all_voices(&FMSynth::lfo_target, DELAY_TIME1);  // a time that keeps moving
        s.update_all_voices(&FMSynth::lfo_depth, 0.2);
        std::vector<float> out;
        auto run = [&](int frames) {
            const std::vector<float> part = take(s, frames);
            out.insert(out.end(), part.begin(), part.end());
        };
        s.trigger_note("z", 220.0);
        run(4 * kGrid);
        s.release_note("z");
        run(6000 * kGrid + 77);   // the tail dies away (about 45 s), then the instrument idles
        s.delay.time2_ms = 90.0;  // a new time while idle
        s.trigger_note("x", 330.0);
        s.trigger_note("c", 392.0);
        run(30 * kGrid);
        s.release_note("c");
        run(150 * kGrid);
        return std::make_pair(out, s.rested_frames);
    };
    const auto [rested, rests] = play(true);
    const auto [full, none] = play(false);
    EXPECT_GT(rests, 1000u * kGrid) << "it rested";
    EXPECT_EQ(none, 0u);
    ASSERT_EQ(rested.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rested[i]), std::bit_cast<std::uint32_t>(full[i]))
            << "frame " << i / 2;
    }
}

TEST(RandomSource, ASynthesizerWithASourceOfItsOwnDrawsOnlyFromIt) {
    auto render = [](PolyFMSynth& s) {
        s.update_all_voices(&FMSynth::lfo3_target, OSC2_SHAPE);
        s.update_all_voices(&FMSynth::lfo3_depth, 0.8);
        s.update_all_voices(&FMSynth::lfo3_frequency, 40.0);
        s.trigger_note("z", 220.0);
        s.trigger_note("x", 330.0);
        return take(s, 20 * kGrid);
    };
    seed_engine_random(7);
    PolyFMSynth shared(44100, 6, false);
    const std::vector<float> from_shared = render(shared);

    seed_engine_random(7);
    PolyFMSynth own(44100, 6, false);
    own.own_random = std::make_unique<RandomEngine>(7);
    EXPECT_EQ(render(own), from_shared) << "the same draws, from its own source";
    PolyFMSynth after(44100, 6, false);
    EXPECT_EQ(render(after), from_shared) << "the process-wide source was left untouched";
}

TEST(PitchBend, EveryVoiceBendsAndTheCentreIsExact) {
    PolyFMSynth s(44100, 6, false);
    s.update_all_voices(&FMSynth::osc2_fixed_mode, 1.0);
    s.trigger_note("z", 220.0);
    take(s, kGrid);
    const double unbent[3] = {s.voices[0].osc1_frequency, s.voices[0].osc2_frequency,
                              s.voices[0].osc3_frequency};
    struct Case {
        double semitones;
    };
    for (const Case c : {Case{2.0}, Case{-2.0}, Case{12.0}, Case{-24.0}, Case{0.0}}) {
        const double factor = std::pow(2.0, c.semitones / 12.0);
        s.set_pitch_bend(factor);
        EXPECT_DOUBLE_EQ(s.voices[0].osc1_frequency, unbent[0] * factor) << c.semitones;
        EXPECT_DOUBLE_EQ(s.voices[0].osc2_frequency, unbent[1] * factor) << c.semitones;
        EXPECT_DOUBLE_EQ(s.voices[0].osc3_frequency, unbent[2] * factor) << c.semitones;
        EXPECT_EQ(s.voices[5].pitch_bend, factor) << "silent voices too";
    }
    // Back at the centre, exactly the unbent frequencies.
    EXPECT_EQ(s.voices[0].osc1_frequency, unbent[0]);
    EXPECT_EQ(s.voices[0].osc2_frequency, unbent[1]);
    EXPECT_EQ(s.voices[0].osc3_frequency, unbent[2]);

    // A bend held through a release and a new note: the new note starts bent.
    s.set_pitch_bend(std::pow(2.0, 2.0 / 12.0));
    s.release_note("z");
    take(s, 100);
    s.trigger_note("x", 110.0);
    take(s, 100);
    const int voice = s.active_voices.find("x");
    ASSERT_GE(voice, 0);
    EXPECT_DOUBLE_EQ(s.voices[voice].osc1_frequency, 110.0 * std::pow(2.0, 2.0 / 12.0));

    // Not a pitch: nothing changes.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) s.set_pitch_bend(bad);
    EXPECT_DOUBLE_EQ(s.voices[voice].osc1_frequency, 110.0 * std::pow(2.0, 2.0 / 12.0));
}

TEST(PitchBend, ABendInsideABlockSoundsFromTheNextFrame) {
    // The bent note's pitch shows in the zero crossings of a plain sine from the bend's frame.
    PolyFMSynth s(44100, 6, false);
    s.update_all_voices(&FMSynth::osc1_amplitude, 1.0);
    s.update_all_voices(&FMSynth::osc2_amplitude, 0.0);
    s.update_all_voices(&FMSynth::osc3_amplitude, 0.0);
    s.update_all_voices(&FMSynth::fm_amount, 0.0);
    s.delay.mix = 0.0;
    s.delay.feedback = 0.0;
    s.trigger_note("z", 441.0);
    take(s, 4 * kGrid + 100);  // past the attack
    s.set_pitch_bend(2.0);
    const std::vector<float> bent = take(s, 441);  // 10 ms
    int crossings = 0;
    for (std::size_t i = 2; i < bent.size(); i += 2) {
        crossings += (bent[i - 2] < 0.0f) != (bent[i] < 0.0f);
    }
    EXPECT_NEAR(crossings, 2 * 8.82, 1.5) << "an octave up: 882 Hz over 10 ms";
}

}  // namespace
}  // namespace zarvo
