// What a host or a MIDI source may throw at the plugin: control values out of range or not
// numbers at all, empty and malformed atom sequences, storms of notes. The output stays finite
// and the instrument keeps playing; run() allocates nothing whatever comes in.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include <cstring>
#include <limits>
#include <random>

#include "plugin_host.h"
#include "support/allocation_counter.h"

namespace zarvo {
namespace {

using testing::kChord;

std::vector<testing::TimedMidi> chord_at(std::uint64_t frame) {
    std::vector<testing::TimedMidi> events;
    for (int note : kChord) events.push_back({frame, testing::note_on(note)});
    return events;
}

std::unique_ptr<test::Lv2Instance> active_plugin() {
    auto plugin = std::make_unique<test::Lv2Instance>(testing::lv2_world(), kPluginUri);
    EXPECT_TRUE(plugin->ok());
    plugin->activate();
    return plugin;
}

TEST(PluginRobustness, ControlsThatAreNoNumbersAreIgnoredAndOthersClamped) {
    auto reference = active_plugin();
    const std::vector<float> expected = testing::play(*reference, chord_at(0), 256, 16 * 512);

    // Not a number anywhere: every control keeps its value, the sound is the default's.
    auto plugin = active_plugin();
    for (const std::string& symbol : plugin->control_symbols())
        plugin->set_control(symbol, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(
        testing::first_difference(testing::play(*plugin, chord_at(0), 256, 16 * 512), expected),
        -1);

    // Beyond the ends, then infinite: clamped into range; the sound stays finite.
    for (const float extreme : {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()}) {
        auto p = active_plugin();
        for (const std::string& symbol : p->control_symbols()) p->set_control(symbol, extreme);
        const std::vector<float> out = testing::play(*p, chord_at(0), 512, 40 * 512);
        EXPECT_TRUE(testing::all_finite(out)) << extreme;
        EXPECT_LE(testing::peak(out), 1.0) << extreme;
    }

    // A volume above the knob's end plays as the end itself.
    auto loud = active_plugin();
    loud->set_control("vol", 7.5f);
    EXPECT_EQ(testing::first_difference(testing::play(*loud, chord_at(0), 256, 16 * 512), expected),
              -1);
}

// An atom of the given type with these bytes as its body.
std::vector<std::uint8_t> atom_bytes(std::uint32_t type, const std::vector<std::uint8_t>& body,
                                     std::uint32_t claimed_size) {
    std::vector<std::uint8_t> bytes(sizeof(LV2_Atom) + body.size());
    LV2_Atom atom{claimed_size, type};
    std::memcpy(bytes.data(), &atom, sizeof atom);
    if (!body.empty()) std::memcpy(bytes.data() + sizeof atom, body.data(), body.size());
    return bytes;
}

// A sequence body (frame unit) with events of (frame, type, claimed size, bytes).
struct RawEvent {
    std::int64_t frame;
    std::uint32_t type;
    std::uint32_t size;
    std::vector<std::uint8_t> bytes;
};
std::vector<std::uint8_t> sequence_body(const std::vector<RawEvent>& events) {
    std::vector<std::uint8_t> body(sizeof(LV2_Atom_Sequence_Body), 0);
    for (const RawEvent& e : events) {
        LV2_Atom_Event header{};
        header.time.frames = e.frame;
        header.body = {e.size, e.type};
        const std::size_t at = body.size();
        body.resize(at + sizeof header);
        std::memcpy(body.data() + at, &header, sizeof header);
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        body.resize((body.size() + 7) / 8 * 8);
    }
    return body;
}

TEST(PluginRobustness, EmptyAndMalformedAtomSequencesAreSkipped) {
    test::Lv2World& world = testing::lv2_world();
    const std::uint32_t sequence = world.urid(LV2_ATOM__Sequence);
    const std::uint32_t midi = world.urid(LV2_MIDI__MidiEvent);
    const std::uint32_t other = world.urid(LV2_ATOM__Float);
    const auto whole = [](const std::vector<std::uint8_t>& body) {
        return static_cast<std::uint32_t>(body.size());
    };
    const std::vector<std::uint8_t> garbage_midi = {0x42, 0xF0, 0x01, 0x02, 0x9A,
                                                    0xF8, 0x3C, 0xFF, 0x90, 0x80};
    const std::vector<std::uint8_t> storm_body = sequence_body({
        {-5, midi, 3, {0x90, 60, 100}},      // before the period: plays at its start
        {900000, midi, 3, {0x90, 64, 100}},  // after its end: at its end
        {10, midi, 3, {0x90, 200, 100}},     // a data byte out of range
        {11, midi, 1, {0x90}},               // a message cut short
        {12, midi, 0, {}},                   // no bytes at all
        {13, other, 4, {0, 0, 0x80, 0x3F}},  // not MIDI
        {14, midi, 10, garbage_midi},        // system exclusive and stray bytes
        {5, midi, 3, {0xB0, 64, 127}},       // out of time order
        {20, midi, 3, {0xE0, 0x7F, 0x7F}},   // the wheel at its top
    });
    std::vector<std::uint8_t> overlong = sequence_body({{0, midi, 3, {0x90, 67, 100}}});
    overlong.resize(overlong.size() - 4);  // the event's body runs past the sequence's end
    const std::vector<std::vector<std::uint8_t>> atoms = {
        atom_bytes(sequence, sequence_body({}), whole(sequence_body({}))),  // empty
        atom_bytes(sequence, {}, 0),                                        // shorter than a body
        atom_bytes(other, sequence_body({{0, midi, 3, {0x90, 60, 100}}}), 8),  // not a sequence
        atom_bytes(sequence, storm_body, whole(storm_body)),
        atom_bytes(sequence, overlong, whole(overlong)),
        atom_bytes(sequence, sequence_body({{0, midi, 0xFFFFFFF0u, {0x90, 60, 1}}}), 32),
    };
    auto plugin = active_plugin();
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        for (const std::uint32_t frames : {1u, 256u}) {
            plugin->run_with_atom(frames, atoms[i]);
            const std::vector<float>& left = plugin->output(0);
            EXPECT_TRUE(testing::all_finite({left.begin(), left.begin() + frames})) << i;
        }
    }
    // Still an instrument: a chord after all that sounds.
    const std::vector<float> out = testing::play(*plugin, chord_at(0), 512, 20 * 512);
    EXPECT_TRUE(testing::all_finite(out));
    EXPECT_GT(testing::peak(out), 1e-3);
}

// Random MIDI of every kind the instrument answers, many events per period.
std::vector<test::MidiEventAt> midi_storm(std::mt19937& rng, std::uint32_t frames, int count) {
    std::uniform_int_distribution<int> byte(0, 127), roll(0, 999);
    std::uniform_int_distribution<std::uint32_t> at(0, frames - 1);
    std::vector<test::MidiEventAt> events;
    for (int i = 0; i < count; ++i) {
        const auto b = [&] { return static_cast<std::uint8_t>(byte(rng)); };
        const int r = roll(rng);
        std::vector<std::uint8_t> message;
        if (r < 500) {
            message = {0x90, b(), b()};
        } else if (r < 800) {
            message = {0x80, b(), 0};
        } else if (r < 880) {
            message = {0xE0, b(), b()};
        } else if (r < 950) {
            message = {0xB0, 64, b()};  // the pedal
        } else if (r < 998) {
            message = {0xC0, b()};  // a program change: ignored
        } else {
            message = {0xB0, static_cast<std::uint8_t>(120 + r % 4), 0};  // now and then, silence
        }
        events.push_back({at(rng), message});
    }
    std::sort(events.begin(), events.end(),
              [](const auto& x, const auto& y) { return x.frame < y.frame; });
    return events;
}

TEST(PluginRobustness, NoteStormsPlayOnFinitely) {
    auto plugin = active_plugin();
    plugin->set_control("arp_on", 1.0f);  // every note into the arpeggio too
    plugin->set_control("delay_mix", 0.5f);
    std::mt19937 rng(3);
    double loudest = 0.0;
    for (int period = 0; period < 600; ++period) {
        if (period == 300) plugin->set_control("arp_on", 0.0f);
        plugin->run(64, midi_storm(rng, 64, 200));
        for (std::size_t c = 0; c < 2; ++c) {
            const std::vector<float> out(plugin->output(c).begin(), plugin->output(c).begin() + 64);
            ASSERT_TRUE(testing::all_finite(out)) << "period " << period;
            loudest = std::max(loudest, testing::peak(out));
        }
    }
    EXPECT_LE(loudest, 1.0);
    EXPECT_GT(loudest, 1e-3);
}

TEST(PluginRobustness, PlaysAtTheHostsSampleRate) {
    for (const double rate : {22050.0, 48000.0, 96000.0, 192000.0}) {
        test::Lv2Instance plugin(testing::lv2_world(), kPluginUri, rate);
        ASSERT_TRUE(plugin.ok()) << rate;
        plugin.activate();
        const std::vector<float> out = testing::play(plugin, chord_at(0), 1024, 32 * 1024);
        EXPECT_TRUE(testing::all_finite(out)) << rate;
        EXPECT_GT(testing::peak(out), 1e-3) << rate;
    }
}

TEST(PluginRobustness, RunAllocatesNothing) {
    if (!test::allocation_counter_available()) GTEST_SKIP() << "no allocation counter here";
    auto plugin = active_plugin();
    const std::vector<std::string> symbols = plugin->control_symbols();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    plugin->run(512, midi_storm(rng, 512, 50));  // the first period, outside the count

    // What the counter sees of the plugin: saving the state allocates.
    test::start_counting_allocations();
    const std::string saved = plugin->save_state();
    ASSERT_GT(test::stop_counting_allocations(), 0);

    // Every control moved now and then (the arpeggiator and the LFO 3 loop switching, the tuning
    // carried in, linked delay times), storms of MIDI, periods long and short.
    std::vector<std::vector<test::MidiEventAt>> storms;
    for (int i = 0; i < 200; ++i) storms.push_back(midi_storm(rng, 100, 40));
    const std::uint32_t periods[] = {1, 37, 100, 512, 2048, 8192};
    test::start_counting_allocations();
    for (int i = 0; i < 200; ++i) {
        if (i % 10 == 0) {
            for (const std::string& symbol : symbols)
                plugin->set_control(symbol, 60.0f * unit(rng) - 20.0f);
        }
        plugin->run(i % 3 == 0 ? periods[i % 6] : 100, storms[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(test::stop_counting_allocations(), 0);
}

}  // namespace
}  // namespace zarvo
