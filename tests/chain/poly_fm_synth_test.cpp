/*
 * Plays notes on the polyphonic FM synthesizer through its methods and then reads its fields
 * directly: the two note tables, the voices, the arpeggiator and the delay, filter and compressor
 * behind them. Tests move time forward by rendering blocks, so many render a few before looking at
 * an envelope or an arpeggio step. Those about the master chain rebuild the expected block from
 * copies of the synthesizer's parts, which must be taken before it renders the same block. Others
 * cover panic, rest, non-finite input, allocation, threads and the warm-up.
 */
#include "chain/poly_fm_synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chain/soft_clip.h"
#include "engine/engine_random.h"
#include "engine/flush_denormals.h"
#include "engine/tuning.h"
#include "support/allocation_counter.h"

namespace zarvo {
namespace {

// Frames per block. The output is stereo, so a block holds 2 * 512 = 1024 floats; at 44100 Hz it
// lasts about 11.6 ms, and the four blocks many tests render first about 46 ms.
constexpr int kBlock = 512;

// Takes the largest magnitude over both channels. An empty block gives 0, and the tests for true
// silence compare the result with exactly 0.0.
double peak(const std::vector<float>& block) {
    double m = 0.0;
    for (float x : block) m = std::max(m, static_cast<double>(std::fabs(x)));
    return m;
}

// Keeps the order in which active_voices is walked, so comparing the result checks the order as
// well as the keys. The expected lists put a newly sounded key last.
std::vector<std::string> active_keys(const PolyFMSynth& s) {
    std::vector<std::string> keys;
    for (const auto& [key, index] : s.active_voices) keys.push_back(key);
    return keys;
}

// The two note tables must be exact inverses over their occupied entries.
void expect_tables_inverse(const PolyFMSynth& s) {
    // The loop proves the direction from slot to map, and the count proves the other: a stale key
    // left in the map would make it larger than the number of occupied slots. A key sitting in two
    // slots fails as well, because find gives a single index.
    int occupied = 0;
    for (int i = 0; i < s.max_voices; ++i) {
        const std::string& key = s.voice_keys[static_cast<std::size_t>(i)];
        if (key.empty()) continue;
        ++occupied;
        EXPECT_EQ(s.active_voices.find(key), i) << "slot " << i << " holds " << key;
    }
    EXPECT_EQ(static_cast<std::size_t>(occupied), s.active_voices.size());
}

class PolySynthTest : public ::testing::Test {
  protected:
    // Six voices at 44100 Hz; the false skips the warm-up that the constructor otherwise runs.
    // GoogleTest builds a new fixture for each test, so no notes carry over from one to the next.
    PolyFMSynth s{44100, 6, false};
};

// ---------------------------------------------------------------------------------------------
// Voice search and take-over

struct Op {
    bool on;
    std::string key;
    // A release leaves this at 0, and the replay loop does not read it in that case.
    double freq = 0.0;
};
Op on(std::string key, double freq = 220.0) {
    return {true, std::move(key), freq};
}
Op off(std::string key) {
    return {false, std::move(key)};
}

// A script of presses and releases replayed on a new synthesizer, with the contents of both tables
// expected at its end. An empty string in voice_keys stands for a free voice.
struct SearchCase {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::string> voice_keys;  // expected, one per voice
    std::vector<std::string> order;       // expected keys of active_voices, in order
};

TEST_F(PolySynthTest, VoiceSearchAndTakeOver) {
    // Occupies all six voices, so a further press in a case finds none free and has to take one
    // over.
    const std::vector<Op> six = {on("a"), on("b"), on("c"), on("d"), on("e"), on("f")};
    // Takes the first list by value, so appending to it leaves six unchanged for the next case.
    auto with = [](std::vector<Op> ops, std::vector<Op> more) {
        ops.insert(ops.end(), more.begin(), more.end());
        return ops;
    };
    // Slots and map order part ways once a slot is reused. After a, b, c and the release of b, the
    // press of d fills slot 1 but joins the map at its end: the slots read a, d, c while the order
    // reads a, c, d.
    const std::vector<SearchCase> cases = {
        {"fills from voice 0 upward",
         {on("a"), on("b"), on("c")},
         {"a", "b", "c", "", "", ""},
         {"a", "b", "c"}},
        {"lowest free slot after a release",
         {on("a"), on("b"), on("c"), off("b"), on("d")},
         {"a", "d", "c", "", "", ""},
         {"a", "c", "d"}},
        {"a voice in its release tail counts as free",
         {on("a"), off("a"), on("b")},
         {"b", "", "", "", "", ""},
         {"b"}},
        {"seventh note takes voice 0",
         with(six, {on("g")}),
         {"g", "b", "c", "d", "e", "f"},
         {"b", "c", "d", "e", "f", "g"}},
        {"forgotten owner's release is ignored",
         with(six, {on("g"), off("a")}),
         {"g", "b", "c", "d", "e", "f"},
         {"b", "c", "d", "e", "f", "g"}},
        {"voice 0 is taken over again, whatever the age",
         with(six, {on("g"), on("h")}),
         {"h", "b", "c", "d", "e", "f"},
         {"b", "c", "d", "e", "f", "h"}},
        {"retrigger of a sounding key",
         {on("a"), on("b"), on("a")},
         {"a", "b", "", "", "", ""},
         {"a", "b"}},
        {"release of an unknown key",
         {on("a"), off("zz"), off("b")},
         {"a", "", "", "", "", ""},
         {"a"}},
        {"an empty key is not a note", {on("")}, {"", "", "", "", "", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case instead of using the fixture's synthesizer, so that no case
        // starts with the notes of the one before.
        PolyFMSynth synth(44100, 6, false);
        for (const auto& op : c.ops) {
            if (op.on)
                synth.trigger_note(op.key, op.freq);
            else
                synth.release_note(op.key);
            // Checked after every operation, so that a mismatch which a later step would happen to
            // mend still shows.
            expect_tables_inverse(synth);
        }
        EXPECT_EQ(synth.voice_keys, c.voice_keys);
        EXPECT_EQ(active_keys(synth), c.order);
    }
}

TEST_F(PolySynthTest, RetriggerOfSoundingKeyChangesNothing) {
    s.trigger_note("a", 440.0);
    // Moves the envelope and the phase off their starting values; without this block a restart by
    // the second press could not be told from no change.
    s.generate_samples(kBlock);
    const FMSynth before = s.voices[0];
    s.trigger_note("a", 880.0);
    EXPECT_EQ(s.voices[0].target_base_freq, 440.0);
    EXPECT_EQ(s.voices[0].envelope.samples_in_state, before.envelope.samples_in_state);
    EXPECT_EQ(s.voices[0].osc1_phase, before.osc1_phase);
    // The second press must not open another voice for the same key either.
    EXPECT_EQ(s.voices[1].active, false);
}

TEST_F(PolySynthTest, SeventhNoteRestartsVoiceZeroAndLeavesTheOthersSounding) {
    const char* keys[] = {"a", "b", "c", "d", "e", "f"};
    // The six pitches run from 200 to 450 Hz in steps of 50, so 700 on voice 0 can only come from
    // the seventh note.
    for (int i = 0; i < 6; ++i) s.trigger_note(keys[i], 200.0 + 50.0 * i);
    for (int b = 0; b < 4; ++b) s.generate_samples(kBlock);  // past the attack
    s.trigger_note("g", 700.0);
    EXPECT_EQ(s.voices[0].target_base_freq, 700.0);
    EXPECT_EQ(s.voices[0].envelope.state, EnvelopeState::attack);
    EXPECT_EQ(s.voices[0].envelope.samples_in_state, 0);

    s.release_note("a");  // no longer tracked: must not release voice 0
    EXPECT_EQ(s.voices[0].envelope.state, EnvelopeState::attack);
    // The other five must be sounding and unreleased, which also shows that the late release of a
    // reached none of them.
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(s.voices[static_cast<std::size_t>(i)].active);
        EXPECT_NE(s.voices[static_cast<std::size_t>(i)].envelope.state, EnvelopeState::release);
    }
}

TEST_F(PolySynthTest, NewNoteCutsTheReleaseTailOfVoiceZero) {
    s.trigger_note("a", 300.0);
    for (int b = 0; b < 4; ++b) s.generate_samples(kBlock);
    // Gives up the key's slot at once while the envelope runs on, so the next press finds voice 0
    // free although its tail is still sounding.
    s.release_note("a");
    s.generate_samples(kBlock);
    ASSERT_EQ(s.voices[0].envelope.state, EnvelopeState::release);
    s.trigger_note("b", 500.0);
    EXPECT_EQ(s.voice_keys[0], "b");
    EXPECT_EQ(s.voices[0].envelope.state, EnvelopeState::attack);
    EXPECT_EQ(s.voices[0].target_base_freq, 500.0);
}

// ---------------------------------------------------------------------------------------------
// Arpeggiator switch

TEST_F(PolySynthTest, SwitchingTheArpeggiatorOnCarriesSoundingNotesIntoIt) {
    // Pressed in neither alphabetical nor pitch order, so finding c, a, b in held_notes below
    // shows that the order of pressing was carried over.
    s.trigger_note("c", 329.63);
    s.trigger_note("a", 261.63);
    s.trigger_note("b", 392.0);
    s.generate_samples(kBlock);
    // Hands each key to the arpeggiator together with its frequency and releases the plain voices.
    // No step sounds yet, so active_voices is empty until the next block.
    s.set_arpeggiator_enabled(true);

    EXPECT_TRUE(s.active_voices.empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.voices[static_cast<std::size_t>(i)].envelope.state, EnvelopeState::release);
    ASSERT_EQ(s.arpeggiator.held_notes.size(), 3u);
    const std::pair<std::string, double> expected[] = {{"c", 329.63}, {"a", 261.63}, {"b", 392.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.arpeggiator.held_notes[i].key, expected[i].first);
        EXPECT_EQ(s.arpeggiator.held_notes[i].freq, expected[i].second);
    }

    // The first step sounds at the next block: the lowest note, on the lowest free voice.
    s.generate_samples(kBlock);
    // A step is entered under its key with a suffix, so it cannot be confused with the plain key a
    // in the note tables.
    EXPECT_EQ(active_keys(s), std::vector<std::string>{"a_arp_0"});
    EXPECT_EQ(s.voice_keys[0], "a_arp_0");
    EXPECT_EQ(s.voices[0].target_base_freq, 261.63);

    // A plain key is never in active_voices now; pressing it again is left to the arpeggiator.
    s.trigger_note("a", 261.63);
    EXPECT_EQ(s.arpeggiator.held_notes.size(), 3u);

    s.set_arpeggiator_enabled(true);  // already on: nothing changes
    EXPECT_EQ(s.arpeggiator.held_notes.size(), 3u);
}

TEST_F(PolySynthTest, SwitchingTheArpeggiatorOffSoundsHeldKeysAsPlainNotes) {
    s.set_arpeggiator_enabled(true);
    // x comes first but y is lower, 330 against 440 Hz, so the arpeggio opens with y while the
    // held order stays x, y.
    s.trigger_note("x", 440.0);
    s.trigger_note("y", 330.0);
    s.generate_samples(kBlock);  // first step: y_arp_0 on voice 0
    ASSERT_EQ(active_keys(s), std::vector<std::string>{"y_arp_0"});

    s.set_arpeggiator_enabled(false);
    EXPECT_FALSE(s.arpeggiator.enabled);
    // All three of the arpeggiator's records have to be emptied, because x and y now belong to the
    // plain note tables.
    EXPECT_TRUE(s.arpeggiator.held_notes.empty());
    EXPECT_TRUE(s.arpeggiator.sorted_notes.empty());
    EXPECT_FALSE(s.arpeggiator.active_note.has_value());
    EXPECT_EQ(active_keys(s), (std::vector<std::string>{"x", "y"}));
    // The arpeggio note was released, freeing voice 0 for the first carried note.
    EXPECT_EQ(s.voice_keys[0], "x");
    EXPECT_EQ(s.voices[0].target_base_freq, 440.0);
    EXPECT_EQ(s.voice_keys[1], "y");
    expect_tables_inverse(s);

    s.release_note("y");  // now a plain note again
    EXPECT_EQ(active_keys(s), std::vector<std::string>{"x"});
}

// ---------------------------------------------------------------------------------------------
// Velocity

double rms(const std::vector<float>& block) {
    // Averages over the samples of both channels. The block must not be empty, since the sum is
    // divided by its size.
    double sum = 0.0;
    for (float x : block) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(block.size()));
}

// Quiet enough that the soft clip and the compressor act as plain gains, so the ratio of two
// renders is the ratio of the voices' loudness.
std::vector<float> render_note(double gain, bool arpeggiated) {
    // The same seed before every render gives the same random sequence, so two renders with the
    // same switch setting differ by their gain alone.
    seed_engine_random(3);
    PolyFMSynth synth(44100, 6, false);
    synth.master_volume = 0.01;
    // Has to come before the press, so that the note enters the arpeggiator directly and sounds
    // first as a step.
    if (arpeggiated) synth.set_arpeggiator_enabled(true);
    synth.trigger_note("midi:60", 261.63, gain);
    std::vector<float> out;
    for (int b = 0; b < 4; ++b) {
        const auto block = synth.generate_samples(kBlock);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(PolySynthVelocity, GainScalesTheNoteAndFullGainLeavesItUntouched) {
    for (const bool arpeggiated : {false, true}) {
        const auto full = render_note(1.0, arpeggiated);
        const auto half = render_note(0.5, arpeggiated);
        // 64/127 is about 0.504 and its square about 0.254, which adds a gain that is not a round
        // fraction.
        const auto soft = render_note((64.0 / 127.0) * (64.0 / 127.0), arpeggiated);
        // A silent render would make the ratios below meaningless, so the full one must first be
        // shown to sound.
        ASSERT_GT(rms(full), 1e-4) << arpeggiated;
        EXPECT_NEAR(rms(half) / rms(full), 0.5, 1e-3) << arpeggiated;
        EXPECT_NEAR(rms(soft) / rms(full), (64.0 / 127.0) * (64.0 / 127.0), 1e-3) << arpeggiated;
    }
}

TEST_F(PolySynthTest, GainStaysWithItsNoteThroughTakeOverAndArpeggiatorSwitches) {
    s.trigger_note("a", 220.0, 0.25);
    s.trigger_note("b", 330.0);
    // voice_gains is indexed by voice, not by key. The first two notes sit on voices 0 and 1, and
    // leaving out the gain argument means 1.0.
    EXPECT_EQ(s.voice_gains[0], 0.25);
    EXPECT_EQ(s.voice_gains[1], 1.0);

    s.set_arpeggiator_enabled(true);  // both return as steps, with their own loudness
    s.generate_samples(kBlock);
    // a is the lower note, 220 against 330 Hz, so it is the first step, and its 0.25 differs from
    // the default a lost gain would leave.
    ASSERT_EQ(active_keys(s), std::vector<std::string>{"a_arp_0"});
    EXPECT_EQ(s.voice_gains[static_cast<std::size_t>(s.active_voices.find("a_arp_0"))], 0.25);

    s.set_arpeggiator_enabled(false);
    EXPECT_EQ(s.voice_gains[static_cast<std::size_t>(s.active_voices.find("a"))], 0.25);
    EXPECT_EQ(s.voice_gains[static_cast<std::size_t>(s.active_voices.find("b"))], 1.0);

    // A full-velocity note taking a voice over is full again.
    s.release_note("a");
    s.trigger_note("c", 440.0);
    // c takes the voice that a has just given up, where 0.25 was stored, so the press must write
    // the default 1.0 over it.
    EXPECT_EQ(s.voice_gains[static_cast<std::size_t>(s.active_voices.find("c"))], 1.0);
}

// ---------------------------------------------------------------------------------------------
// Panic

TEST_F(PolySynthTest, PanicSilencesVoicesAndForgetsNotesButLeavesEchoes) {
    s.delay.mix = 0.5;
    s.delay.feedback = 0.5;
    // At 44100 Hz, 5 ms is 220.5 frames. Setting the current delays to that value as well means
    // the times need no glide, and an echo returns well within one 512-frame block.
    s.delay.time1_ms = s.delay.time2_ms = 5.0;
    s.delay.current_delays[0] = s.delay.current_delays[1] = 220.5;
    s.trigger_note("a", 220.0);
    s.trigger_note("b", 330.0);
    // Lets the notes run into the delay line, so that there are echoes left to hear after the
    // panic.
    for (int b = 0; b < 4; ++b) s.generate_samples(kBlock);

    testing::internal::CaptureStdout();
    s.panic();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Panic: Killing all sound.\n");

    EXPECT_TRUE(s.active_voices.empty());
    for (const auto& slot : s.voice_keys) EXPECT_TRUE(slot.empty());
    for (const auto& v : s.voices) {
        EXPECT_FALSE(v.active);
        // All four envelopes of a voice must be back at idle, level zero and sample count zero,
        // not just the one that governs whether the voice still sounds.
        for (const ADSREnvelope* env : {&v.envelope, &v.osc1_adsr, &v.osc2_adsr, &v.osc3_adsr}) {
            EXPECT_EQ(env->state, EnvelopeState::idle);
            EXPECT_EQ(env->current_level, 0.0);
            EXPECT_EQ(env->samples_in_state, 0);
        }
    }
    // A voice that renders moves its phases on. Taking them after the panic and finding them
    // unchanged after a block shows that the sound came from the delay alone.
    const double phase = s.voices[0].osc1_phase;
    const double lfo = s.voices[0].lfo_phase;
    EXPECT_GT(peak(s.generate_samples(kBlock)), 1e-3) << "echoes in the delay keep sounding";
    EXPECT_EQ(s.voices[0].osc1_phase, phase) << "no voice renders after the panic";
    EXPECT_EQ(s.voices[0].lfo_phase, lfo);

    s.release_note("a");  // a key still held down: ignored
    EXPECT_TRUE(s.active_voices.empty());
}

TEST_F(PolySynthTest, PanicEndsARunningArpeggio) {
    s.set_arpeggiator_enabled(true);
    s.arpeggiator.rate_hz = 20.0;
    s.trigger_note("q", 440.0);
    s.generate_samples(kBlock);
    ASSERT_EQ(active_keys(s), std::vector<std::string>{"q_arp_0"});

    // Captured only to keep the panic's message out of the test output; its wording is checked in
    // the test above.
    testing::internal::CaptureStdout();
    s.panic();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(s.active_voices.empty());
    EXPECT_TRUE(s.arpeggiator.held_notes.empty());
    // Both the held keys and the sounding step have to go: a key left in held_notes would bring in
    // a new step during the blocks below.
    EXPECT_FALSE(s.arpeggiator.active_note.has_value());
    for (int b = 0; b < 10; ++b) {  // five steps' time: none comes
        s.generate_samples(kBlock);
        ASSERT_TRUE(s.active_voices.empty()) << "block " << b;
    }
    // A key struck afterwards starts the arpeggio afresh.
    s.trigger_note("w", 330.0);
    s.generate_samples(kBlock);
    EXPECT_EQ(active_keys(s), std::vector<std::string>{"w_arp_0"});
}

// ---------------------------------------------------------------------------------------------
// Block render: master modulation from voice 0 and the chain

struct Mods {
    // Offsets that the chain adds for one block to the two delay times, the filter and its
    // resonance. All zeros means no modulation, and any() tells the two situations apart.
    double time1 = 0, time2 = 0, filter = 0, res = 0;
    bool any() const { return time1 != 0 || time2 != 0 || filter != 0 || res != 0; }
};

// The block the chain should give from a snapshot of the synthesizer, with the given modulations.
std::vector<float> reference_block(const PolyFMSynth& s, const Mods& m) {
    // Works on copies, so the synthesizer's own state does not advance and it can render the same
    // block afterwards. The voice gains are not applied here, so the result fits only notes played
    // at full gain.
    std::vector<FMSynth> voices = s.voices;
    StereoDelay delay = s.delay;
    DJFilter filter = s.filter;
    Compressor comp = s.compressor;
    std::vector<float> sum(2 * kBlock, 0.0f), one(2 * kBlock);
    for (auto& v : voices) {
        // A voice that is neither active nor in a running envelope is left out and keeps its
        // phases where they were.
        if (!v.active && !v.envelope.is_active()) continue;
        v.generate_samples(kBlock, one.data());
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += one[k];
    }
    for (auto& x : sum) x = static_cast<float>(x * s.master_volume);
    // The order of the stages matters. The echoes pass through the filter too, and the compressor
    // and the soft clip are not linear, so exchanging stages would give a different block.
    delay.process(sum.data(), kBlock, m.time1, m.time2);
    filter.process(sum.data(), kBlock, m.filter, m.res);
    comp.process(sum.data(), kBlock);
    soft_clip_jit(sum.data(), kBlock);
    return sum;
}

double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
    double m = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        m = std::max(m, std::fabs(static_cast<double>(a[k]) - b[k]));
    return m;
}

// Targets and depths for the three LFOs, plus a function that works out the expected chain
// modulation from voice 0 as it stands before the block renders.
struct ModCase {
    const char* name;
    int target1, target2, target3;
    double depth1, depth2, depth3;
    bool linked;
    std::function<Mods(const FMSynth& voice0)> expected;
};

TEST(PolySynthChain, MasterModulationFollowsVoiceZero) {
    const std::vector<ModCase> cases = {
        {"LFO1 sweeps the filter by the sine of its phase, whatever its shape", MAIN_FILTER, NONE,
         NONE, 0.5, 0, 0, false,
         [](const FMSynth& v) {
             // Reads the phase itself and ignores lfo_shape, which the test sets to 3 for every
             // case.
             return Mods{0, 0, 0.5 * std::sin(v.lfo_phase), 0};
         }},
        {"LFO2 on the resonance", NONE, MAIN_FILTER_RES, NONE, 0, 0.3, 0, false,
         [](const FMSynth& v) {
             return Mods{0, 0, 0, 0.3 * std::sin(v.lfo2_phase)};
         }},
        {"LFO3's held value before smoothing", NONE, NONE, MAIN_FILTER, 0, 0, 0.8, false,
         [](const FMSynth& v) {
             // Uses the held value as it is: with depth 0.8, a held value of 0.5 would shift the
             // filter by 0.4.
             return Mods{0, 0, 0.8 * v.lfo3_held_val, 0};
         }},
        {"unlinked delay time 1", DELAY_TIME1, NONE, NONE, 0.5, 0, 0, false,
         [](const FMSynth& v) {
             // Delay targets count the depth four times, so 0.5 becomes 2.0 here, while the filter
             // targets use the depth unscaled.
             return Mods{2.0 * std::sin(v.lfo_phase), 0, 0, 0};
         }},
        {"linked: one LFO moves both times", DELAY_TIME1, NONE, NONE, 0.5, 0, 0, true,
         [](const FMSynth& v) {
             // With the link on, time 2 receives the same offset as time 1, although no LFO is
             // aimed at it.
             const double t = 2.0 * std::sin(v.lfo_phase);
             return Mods{t, t, 0, 0};
         }},
        {"linked: two LFOs move both times by their sum", DELAY_TIME1, DELAY_TIME2, NONE, 0.5, 0.25,
         0, true,
         [](const FMSynth& v) {
             // Depths 0.5 and 0.25 become 2.0 and 1.0. Each time receives the sum of both sweeps,
             // not just that of the LFO aimed at it.
             const double t = 2.0 * std::sin(v.lfo_phase) + 1.0 * std::sin(v.lfo2_phase);
             return Mods{t, t, 0, 0};
         }},
        {"sources on one target add up", MAIN_FILTER, MAIN_FILTER, NONE, 0.5, 0.25, 0, false,
         [](const FMSynth& v) {
             return Mods{0, 0, 0.5 * std::sin(v.lfo_phase) + 0.25 * std::sin(v.lfo2_phase), 0};
         }},
        {"voice targets do nothing to the chain", OSC1_FREQ, FM_AMOUNT, OSC2_PAN, 0.5, 0.5, 0.5,
         false, [](const FMSynth&) { return Mods{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded inside the loop, so a case renders the same whichever cases ran before it.
        seed_engine_random(7);
        PolyFMSynth s(44100, 6, false);
        s.delay.mix = 0.4;
        s.delay.feedback = 0.3;
        s.delay.time1_ms = 5.0;
        s.delay.time2_ms = 7.0;
        s.delay.current_delays[0] = 220.5;  // frames: start on the short times, not gliding there
        s.delay.current_delays[1] = 308.7;
        s.delay.linked = c.linked;
        s.set_filter(-0.3);
        s.set_filter_order(2);
        s.update_all_voices(&FMSynth::lfo_frequency, 3.0);
        s.update_all_voices(&FMSynth::lfo_shape, 3.0);  // not a sine: the chain still reads a sine
        s.update_all_voices(&FMSynth::lfo2_frequency, 7.0);
        s.update_all_voices(&FMSynth::lfo3_frequency, 30.0);
        s.update_all_voices(&FMSynth::lfo3_loop_enabled,
                            1.0);  // repeatable, so the snapshot renders alike
        s.update_all_voices(&FMSynth::lfo_target, c.target1);
        s.update_all_voices(&FMSynth::lfo2_target, c.target2);
        s.update_all_voices(&FMSynth::lfo3_target, c.target3);
        s.update_all_voices(&FMSynth::lfo_depth, c.depth1);
        s.update_all_voices(&FMSynth::lfo2_depth, c.depth2);
        s.update_all_voices(&FMSynth::lfo3_depth, c.depth3);
        s.trigger_note("a", 220.0);
        // With a second voice sounding, the comparison covers a real mix of voices, while the
        // modulation is still expected from voice 0 alone.
        s.trigger_note("b", 277.18);

        double teeth = 0.0;  // how far the unmodulated chain strays: the case must be able to fail
        for (int b = 0; b < 8; ++b) {
            const Mods m = c.expected(s.voices[0]);  // voice 0 before this block renders
            // Both references have to be built before generate_samples runs, because that call
            // advances the state they are copied from.
            const auto want = reference_block(s, m);
            const auto plain = reference_block(s, Mods{});
            const auto got = s.generate_samples(kBlock);
            ASSERT_LT(max_diff(got, want), 1e-6) << "block " << b;
            teeth = std::max(teeth, max_diff(got, plain));
        }
        // Skips the case whose targets lie inside the voices: its expected modulation is all
        // zeros, so its output should match the unmodulated chain.
        if (c.expected(s.voices[0]).any()) {
            EXPECT_GT(teeth, 1e-4);
        }
    }
}

TEST(PolySynthChain, SilentVoiceZeroHoldsTheSweepStill) {
    PolyFMSynth s(44100, 6, false);
    s.update_all_voices(&FMSynth::lfo_target, MAIN_FILTER);
    s.update_all_voices(&FMSynth::lfo_depth, 0.5);
    s.update_all_voices(&FMSynth::lfo_frequency, 4.0);
    // Only voice 0 gets this short release, so that it falls silent while voice 1 goes on
    // sounding.
    s.voices[0].mst_rel_base = 0.01;
    s.trigger_note("a", 220.0);
    s.trigger_note("b", 330.0);
    for (int b = 0; b < 3; ++b) s.generate_samples(kBlock);
    s.release_note("a");
    // Stops as soon as the voice ends, or after 20 blocks, which is 10240 frames or about 0.23 s.
    // The assertions that follow tell the two outcomes apart.
    for (int b = 0; b < 20 && s.voices[0].active; ++b) s.generate_samples(kBlock);
    ASSERT_FALSE(s.voices[0].active);
    ASSERT_TRUE(s.voices[1].active);

    const double frozen = s.voices[0].lfo_phase;
    // At a phase whose sine is zero, a sweep held still would look the same as no sweep at all.
    ASSERT_NE(std::sin(frozen), 0.0);
    for (int b = 0; b < 3; ++b) {
        // The reference leaves out the silent voice 0 but still applies the offset from its last
        // phase: the filter stays where the sweep stopped and does not jump back to its centre.
        const auto want = reference_block(s, Mods{0, 0, 0.5 * std::sin(frozen), 0});
        EXPECT_LT(max_diff(s.generate_samples(kBlock), want), 1e-6);
        EXPECT_EQ(s.voices[0].lfo_phase, frozen);
    }
}

TEST(PolySynthChain, NothingPlayedGivesSilence) {
    PolyFMSynth s(44100, 6, false);
    s.delay.feedback = 0.0;
    // Make-up gain, a fourth-order filter and high resonance would all enlarge a stray residue,
    // and the peak must still be exactly zero.
    s.compressor.auto_makeup = true;
    s.set_filter_order(4);
    s.set_filter_resonance(20.0);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(peak(s.generate_samples(kBlock)), 0.0) << "block " << b;
}

TEST(PolySynthChain, RestsOnlyWhileEveryFollowingBlockIsSilenceAndAnyChangeIsCounted) {
    const ScopedFlushDenormals flush;  // as the audio thread runs (tails reach exact zero)
    PolyFMSynth s(44100, 6, false);
    s.delay.mix = 0.4;
    s.delay.feedback = 0.3;
    // Once resting has answered true, this equals the mutex's count of changes, so a count above
    // it later means that something has been altered since.
    std::uint64_t seen = 0;
    auto render_until_resting = [&] {
        int blocks = 0;
        // The limit of 40000 blocks is about 464 s of audio, so a synthesizer that never came to
        // rest would fail the test and not hang it.
        while (!s.resting(seen) && blocks < 40000) {
            s.generate_samples(kBlock);
            ++blocks;
        }
        return blocks < 40000;
    };
    // The delay line counts as silent once it has been written with silence all through.
    ASSERT_TRUE(render_until_resting());
    EXPECT_EQ(s.mutex.changes(), seen);
    { const ReadingHold look(s.mutex); }  // a look changes nothing
    EXPECT_EQ(s.mutex.changes(), seen);

    s.trigger_note("z", 220.0);
    EXPECT_GT(s.mutex.changes(), seen);
    EXPECT_FALSE(s.resting(seen));
    for (int b = 0; b < 20; ++b) s.generate_samples(kBlock);
    s.release_note("z");
    // The release and the echoes die away; once the synthesizer says it rests, every block is
    // made by the silent path until something changes.
    ASSERT_TRUE(render_until_resting()) << "never came to rest";
    const std::uint64_t rested = s.rested_frames;
    for (int b = 0; b < 10; ++b) EXPECT_EQ(peak(s.generate_samples(kBlock)), 0.0);
    // Frames made by the silent path are counted here, so ten blocks must add exactly 10 * 512 =
    // 5120.
    EXPECT_EQ(s.rested_frames, rested + 10 * kBlock);

    // A key held in the arpeggiator sounds at its next step though no voice sounds yet.
    s.set_arpeggiator_enabled(true);
    s.trigger_note("x", 330.0);
    ASSERT_TRUE(s.active_voices.empty());
    EXPECT_FALSE(s.resting(seen));
    // With no key held there is no coming step, so the synthesizer may rest again without
    // rendering anything in between.
    s.release_note("x");
    EXPECT_TRUE(s.resting(seen));
    // A delay time changed while idle glides first.
    {
        // A field written directly has to be written under the mutex. The new time lies 100 ms, or
        // 4410 frames, away from the current delay, which leaves a glide to be worked through.
        std::lock_guard hold(s.mutex);
        s.delay.time1_ms += 100.0;
    }
    EXPECT_FALSE(s.resting(seen));
}

TEST(PolySynthChain, NonFiniteSamplesAreReplaced) {
    // An infinite volume drives the sum to ±inf or NaN; the clean-up leaves only finite samples.
    PolyFMSynth s(44100, 6, false);
    s.compressor.enabled = false;
    s.trigger_note("a", 220.0);
    // Rendered at normal volume first, so the note is under way when the volume turns infinite. A
    // zero sample times infinity is NaN and any other is an infinity, so both kinds can arise.
    s.generate_samples(kBlock);
    s.master_volume = std::numeric_limits<double>::infinity();
    const auto block = s.generate_samples(kBlock);
    for (float x : block) {
        ASSERT_TRUE(std::isfinite(x));
        EXPECT_LE(std::fabs(x), 1.0f);
    }
}

TEST(PolySynthChain, NotesThatAreNotPitchesAreRefusedAndAPoisonedVoiceSpoilsNothingElse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The reference plays only the good note, so any difference in output must come from the
    // refused or absurd ones.
    PolyFMSynth s(44100, 6, false), reference(44100, 6, false);
    // With the echoes mixed in at half, a non-finite value stored in the delay line would come
    // back in the blocks compared below.
    for (PolyFMSynth* p : {&s, &reference}) p->delay.mix = 0.5;
    s.trigger_note("a", 220.0);
    reference.trigger_note("a", 220.0);
    for (double bad : {nan, inf, -inf, 0.0, -220.0}) s.trigger_note("bad", bad);
    EXPECT_EQ(active_keys(s), std::vector<std::string>{"a"});

    // A finite but absurd pitch is taken; its voice renders nothing but non-finite values,
    // which must not reach the other voice, the delay line or the filter.
    s.trigger_note("huge", 1e308);
    for (int b = 0; b < 8; ++b) {
        const auto got = s.generate_samples(kBlock);
        // Compares sample for sample without tolerance. A NaN would fail this too, because it is
        // not equal even to itself.
        ASSERT_EQ(got, reference.generate_samples(kBlock)) << "block " << b;
    }
    s.release_note("huge");

    // A carried LFO phase made non-finite restarts from zero, and the voice sounds again once
    // its rate is good.
    s.trigger_note("c", 330.0);
    {
        // Written straight into the voices under the lock, because update_all_voices ignores a
        // non-finite value. The note c has landed on voice 1, the one huge has just left, so the
        // test also covers reuse of that voice.
        std::lock_guard lock(s.mutex);
        for (auto& v : s.voices) {
            v.lfo_target = OSC1_FREQ;
            v.lfo_depth = 0.5;
            v.lfo_frequency = nan;
        }
    }
    for (int b = 0; b < 4; ++b) {
        for (float x : s.generate_samples(kBlock)) ASSERT_TRUE(std::isfinite(x));
    }
    s.update_all_voices(&FMSynth::lfo_frequency, 2.0);
    s.generate_samples(kBlock);
    for (const auto& v : s.voices) {
        EXPECT_EQ(v.lfo_frequency, 2.0);
        EXPECT_TRUE(std::isfinite(v.lfo_phase));
        EXPECT_TRUE(std::isfinite(v.osc1_phase));
    }
    // Silence would satisfy the finiteness checks above, so this one asks for real sound.
    EXPECT_GT(peak(s.generate_samples(kBlock)), 0.01);
}

TEST(PolySynthChain, NonFiniteWritesChangeNothing) {
    PolyFMSynth s(44100, 6, false);
    s.update_all_voices(&FMSynth::lfo_frequency, 3.0);
    s.set_glide_time(0.2);
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        s.update_all_voices(&FMSynth::lfo_frequency, bad);
        s.set_glide_time(bad);
    }
    // One voice of the six is looked at, and it still holds the last good values.
    EXPECT_EQ(s.voices[3].lfo_frequency, 3.0);
    EXPECT_EQ(s.voices[3].glide_time, 0.2);
}

TEST(PolySynthChain, RenderAllocatesNothingOnceRunning) {
    PolyFMSynth s(44100, 6, false);
    s.delay.mix = 0.4;
    s.delay.ping_pong = true;
    s.set_filter_order(4);
    const char* keys[] = {"z", "x", "c", "v", "b"};
    for (int i = 0; i < 5; ++i) s.trigger_note(keys[i], 200.0 + 40.0 * i);
    std::vector<float> out(4 * kBlock);  // room for the longest part below
    s.generate_samples(kBlock, out.data());
    s.set_arpeggiator_enabled(true);
    s.arpeggiator.rate_hz = 40.0;  // a step every other block or so
    // Blocks are rendered both before and after the arpeggiator is switched on, so that anything
    // set up on first use is done before the counting starts.
    s.generate_samples(kBlock, out.data());

    if (!test::allocation_counter_available()) {
        GTEST_SKIP() << "no allocation counter under ThreadSanitizer";
    }
    // The counter sees every form of allocation (volatile: a new/delete pair may otherwise be
    // left out altogether).
    struct alignas(64) Wide {
        char bytes[64];
    };
    // Proves that the counter works, without which the zeros below would mean little. One
    // allocation is expected from each form: single and array without exceptions, then
    // over-aligned with and without them. An alignment of 64 exceeds the default on common
    // platforms, so Wide uses the aligned forms.
    test::start_counting_allocations();
    int* volatile one = new (std::nothrow) int(1);
    int* volatile three = new (std::nothrow) int[3];
    Wide* volatile wide = new Wide;
    Wide* volatile wide_nothrow = new (std::nothrow) Wide;
    EXPECT_EQ(test::stop_counting_allocations(), 4);
    delete one;
    delete[] three;
    delete wide;
    delete wide_nothrow;

    test::start_counting_allocations();
    // 40 blocks are 20480 frames. At 40 Hz a step comes every 1102.5 frames, so about 18 steps
    // fall inside the counted stretch and starting a step is covered as well.
    for (int b = 0; b < 40; ++b) s.generate_samples(kBlock, out.data());
    EXPECT_EQ(test::stop_counting_allocations(), 0);

    // The grid render too, in parts of any size, with notes and a bend inside its blocks.
    test::start_counting_allocations();
    for (int part : {1, 64, 100, 333, 512, 700}) {
        s.render(part, out.data());
        // The odd parts, 1 and 333, set a bend of 1.05 and the others return it to 1.0, so the
        // bend changes several times between renders.
        s.set_pitch_bend(part % 2 ? 1.05 : 1.0);
        // The arpeggiator is on, so this release and the press after it change its held keys while
        // it runs.
        s.release_note("x");
        s.trigger_note("x", 250.0);
    }
    EXPECT_EQ(test::stop_counting_allocations(), 0);
}

TEST(PolySynthChain, NoteOperationsFromAnotherThreadKeepTheTablesWhole) {
    // The audio thread renders (and steps the arpeggiator) while the interface thread plays.
    PolyFMSynth s(44100, 6, false);
    s.arpeggiator.rate_hz = 60.0;
    // Atomic because the audio thread reads it in its loop while this thread writes it.
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> out(2 * 256);
        while (!done) s.generate_samples(256, out.data());
    });
    const char* keys[] = {"z", "x", "c", "v", "b", "n", "m", "comma"};
    testing::internal::CaptureStdout();  // the panic's console lines
    for (int round = 0; round < 300; ++round) {
        const char* key = keys[round % 8];
        s.trigger_note(key, 110.0 * (1 + round % 5));
        // Releases a key other than the one just pressed: in round 3 the press is v and the
        // release is z, which round 0 had struck.
        if (round % 3 == 0) s.release_note(keys[(round + 5) % 8]);
        // Turns the arpeggiator on in rounds 0, 100 and 200 and off in rounds 50, 150 and 250. The
        // panics fall in rounds 0, 70, 140, 210 and 280, so they meet both settings.
        if (round % 50 == 0) s.set_arpeggiator_enabled(round % 100 == 0);
        if (round % 70 == 0) s.panic();
        s.update_all_voices(&FMSynth::osc2_cents, round % 7);
        // Rendering changes the tables too when the arpeggiator steps, so they may only be read
        // under the lock. It is dropped at the end of each round, which lets the audio thread go
        // on.
        std::lock_guard lock(s.mutex);  // as the display reads
        expect_tables_inverse(s);
    }
    // Must be set before the join, since the audio loop ends only when it sees the flag and the
    // join would otherwise wait forever.
    done = true;
    audio.join();
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------
// Parameter fan-out

TEST_F(PolySynthTest, CentsRetuneEveryVoiceAtOnceEvenWhenSilent) {
    struct Case {
        const char* name;
        VoiceField field;
        double value;
        std::function<double(const FMSynth&)> freq;  // the operator it retunes
        double factor;                               // of the voice's base frequency
    };
    const double semitone = std::pow(2.0, 100.0 / 1200.0);
    // Each factor includes the operator's own ratio to the base frequency. The second runs at
    // twice the base, so 100 cents give 2 * 1.0595, or about 2.119. The first runs at the base
    // itself, so -1200 cents give 0.5, and 261.63 Hz becomes 130.815 Hz.
    const std::vector<Case> cases = {
        {"osc1_cents", &FMSynth::osc1_cents, -1200,
         [](const FMSynth& v) { return v.osc1_frequency; }, 0.5},
        {"osc2_cents", &FMSynth::osc2_cents, 100, [](const FMSynth& v) { return v.osc2_frequency; },
         2.0 * semitone},
        {"osc3_cents", &FMSynth::osc3_cents, 1200,
         [](const FMSynth& v) { return v.osc3_frequency; }, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolyFMSynth synth(44100, 6, false);
        synth.update_all_voices(c.field, c.value);
        for (const auto& v : synth.voices) {
            EXPECT_FALSE(v.active);
            // Measured against the base frequency that the silent voice already holds, so the
            // retuning must happen at the write and not wait for a note.
            EXPECT_NEAR(c.freq(v), v.current_base_freq * c.factor, 1e-9);
        }
        synth.trigger_note("a", 261.63);  // a later note starts at the new tuning
        EXPECT_NEAR(c.freq(synth.voices[0]), 261.63 * c.factor, 1e-9);
    }
}

TEST_F(PolySynthTest, FanOutWritesEveryVoice) {
    // Read before the writes, to show below that fields which are not tunings leave the operator
    // frequencies alone.
    const double osc2 = s.voices[3].osc2_frequency;
    s.update_all_voices(&FMSynth::osc1_pan, 0.25);
    // The fan-out takes a double for every field and converts it to the field's type: 8.7 is cut
    // to the integer 8, and the 1.0 on the next line becomes true.
    s.update_all_voices(&FMSynth::algorithm, 8.7);
    s.update_all_voices(&FMSynth::lfo3_unipolar, 1.0);
    for (const auto& v : s.voices) {
        EXPECT_EQ(v.osc1_pan, 0.25);
        EXPECT_EQ(v.algorithm, 8);
        EXPECT_TRUE(v.lfo3_unipolar);
        EXPECT_EQ(v.osc2_frequency, osc2) << "a non-tuning field does not retune";
    }
    s.set_glide_time(0.3);
    for (const auto& v : s.voices) EXPECT_EQ(v.glide_time, 0.3);
}

TEST_F(PolySynthTest, FilterSettersReachTheFilter) {
    // A setting of 0.5 puts the high-pass cutoff at 20 * 1000^0.5, about 632.5 Hz. On the next
    // lines a resonance of 0.1 is raised to the floor of 0.5, and an order of 2.9 is cut down to
    // 2.
    s.set_filter(0.5);
    s.set_filter_resonance(0.1);
    s.set_filter_order(2.9);
    EXPECT_NEAR(s.filter.cutoff_hpf, 20.0 * std::pow(1000.0, 0.5), 1e-9);
    EXPECT_EQ(s.filter.q, 0.5);
    EXPECT_EQ(s.filter.order, 2);
}

// ---------------------------------------------------------------------------------------------
// Pre-roll

TEST(PolySynthWarmUp, ReportsProgressAndTouchesNoState) {
    PolyFMSynth s(44100, 6, false);
    std::vector<std::pair<std::string, double>> calls;
    testing::internal::CaptureStdout();
    s.warm_up_jit([&](const std::string& msg, double f) { calls.emplace_back(msg, f); });
    const std::string out = testing::internal::GetCapturedStdout();

    const std::vector<std::pair<std::string, double>> expected = {{"JIT: Voices...", 0.1},
                                                                  {"JIT: Delay...", 0.4},
                                                                  {"JIT: Clipping...", 0.7},
                                                                  {"JIT: Compressor...", 0.9},
                                                                  {"JIT: Complete", 1.0}};
    // Compares the whole list, so a missing, repeated or reordered progress call fails, as does a
    // changed fraction.
    EXPECT_EQ(calls, expected);
    // The lookup-table and voice-lane lines appear only on the process's first initialisation.
    EXPECT_TRUE(std::regex_match(
        out, std::regex("(Lookup tables initialized with 65536 samples per wave\n)?"
                        "(Voice lanes: (off|(SSE2|AVX2|AVX-512), [248] voices per pass)\n)?"
                        "Warming up JIT functions...\n"
                        "JIT Warmup complete in [0-9]+\\.[0-9]{4}s\n")))
        << out;

    // The warm-up runs the same stages as a real render, so anything it left behind would be heard
    // in the first block. The write position, delay line, filter memory and compressor envelope
    // must all still be at zero.
    EXPECT_EQ(s.delay.write_idx, 0);
    for (float x : s.delay.buffer) ASSERT_EQ(x, 0.0f);
    for (const auto& row : s.filter.state)
        for (float x : row) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(s.compressor.envelope, 0.0);
    for (const auto& v : s.voices) EXPECT_FALSE(v.active);
}

TEST(PolySynthWarmUp, ConstructorRunsItUnlessAskedNot) {
    testing::internal::CaptureStdout();
    PolyFMSynth quiet(44100, 2, false);
    // Fetching the text also ends the capture, so a new one has to be started before the second
    // constructor runs.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Warming up"), std::string::npos);
    testing::internal::CaptureStdout();
    // Leaves out the third argument, and the warm-up then runs by default.
    PolyFMSynth warmed(44100, 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("JIT Warmup complete in "),
              std::string::npos);
    EXPECT_EQ(warmed.max_voices, 2);
    EXPECT_EQ(warmed.voices.size(), 2u);
    // A synthesizer without voices is refused at construction; the take-over and the master
    // modulation both rely on voice 0 being there.
    EXPECT_THROW(PolyFMSynth(44100, 0, false), std::invalid_argument);
}

}  // namespace
}  // namespace zarvo
