#include "chain/arpeggiator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_random.h"

namespace zarvo {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kOneStepPerBlock = static_cast<double>(kRate) / kBlock;  // phase += 1 exactly

const std::pair<const char*, double> kC{"z", 261.63};
const std::pair<const char*, double> kE{"c", 329.63};
const std::pair<const char*, double> kG{"b", 392.0};

// An arpeggiator whose callbacks write every note start and end into a log.
struct ArpFixture : ::testing::Test {
    std::vector<std::string> log;  // "+key@freq" for a start, "-key" for an end
    Arpeggiator arp{kRate,
                    [this](const std::string& key, double freq) {
                        log.push_back("+" + key + "@" + std::to_string(freq));
                    },
                    [this](const std::string& key) { log.push_back("-" + key); }};

    ArpFixture() { arp.enabled = true; }

    // Keys of the notes started by `blocks` advances, in order.
    std::vector<std::string> started_keys(int blocks) {
        std::vector<std::string> keys;
        for (int b = 0; b < blocks; ++b) {
            const std::size_t before = log.size();
            arp.process(kBlock);
            for (std::size_t i = before; i < log.size(); ++i) {
                if (log[i][0] == '+') keys.push_back(log[i].substr(1, log[i].find('@') - 1));
            }
        }
        return keys;
    }
};

TEST_F(ArpFixture, OrdersOverThePattern) {
    using Notes = std::vector<std::pair<const char*, double>>;
    struct Case {
        const char* mode;
        Notes notes;  // in the order the keys were pressed
        int octaves;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Up", {kG, kC, kE}, 1, {"z_arp_0", "c_arp_0", "b_arp_0", "z_arp_0", "c_arp_0"}},
        {"Down", {kC, kE, kG}, 1, {"b_arp_0", "c_arp_0", "z_arp_0", "b_arp_0", "c_arp_0"}},
        {"UpDown",
         {kC, kE, kG},
         1,
         {"z_arp_0", "c_arp_0", "b_arp_0", "c_arp_0", "z_arp_0", "c_arp_0", "b_arp_0", "c_arp_0"}},
        {"UpDown", {kE, kC}, 1, {"z_arp_0", "c_arp_0", "z_arp_0", "c_arp_0"}},
        {"UpDown", {kC}, 1, {"z_arp_0", "z_arp_0", "z_arp_0"}},
        {"Up", {kC, kE}, 2, {"z_arp_0", "c_arp_0", "z_arp_1", "c_arp_1", "z_arp_0"}},
        {"Down", {kC, kE}, 3, {"c_arp_2", "z_arp_2", "c_arp_1", "z_arp_1", "c_arp_0", "z_arp_0"}},
        {"UpDown", {kC, kE}, 2, {"z_arp_0", "c_arp_0", "z_arp_1", "c_arp_1", "z_arp_1", "c_arp_0"}},
        {"Sideways", {kE, kC}, 1, {"z_arp_0", "c_arp_0", "z_arp_0"}},  // unknown: as "Up"
        // Equal pitches keep the order in which they were pressed.
        {"Up", {{"x", 300.0}, {"a", 200.0}, {"y", 300.0}}, 1, {"a_arp_0", "x_arp_0", "y_arp_0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with " + std::to_string(c.notes.size()) + " notes");
        Arpeggiator& a = arp;
        a.stop_all();
        a.held_notes.clear();
        a.mode = c.mode;
        a.octave_range = c.octaves;
        a.rate_hz = kOneStepPerBlock;
        for (const auto& [key, freq] : c.notes) a.add_note(key, freq);
        EXPECT_EQ(a.sorted_notes.size(), c.notes.size() * c.octaves);
        EXPECT_EQ(started_keys(static_cast<int>(c.expected.size())), c.expected);
    }
}

TEST_F(ArpFixture, PatternKeysAndOctaveFrequencies) {
    arp.octave_range = 2;
    arp.add_note("c", 329.63);
    arp.add_note("z", 261.63);
    ASSERT_EQ(arp.sorted_notes.size(), 4u);
    const std::pair<std::string, double> expected[] = {
        {"z_arp_0", 261.63}, {"c_arp_0", 329.63}, {"z_arp_1", 523.26}, {"c_arp_1", 659.26}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(arp.sorted_notes[i].key, expected[i].first);
        EXPECT_DOUBLE_EQ(arp.sorted_notes[i].freq, expected[i].second);
    }
}

TEST_F(ArpFixture, EveryStepEndsThePreviousNoteAndStartsTheNext) {
    arp.rate_hz = kOneStepPerBlock;
    arp.add_note("z", 261.63);
    arp.add_note("z", 500.0);  // pressed again while held: held once, first frequency kept
    ASSERT_EQ(arp.held_notes.size(), 1u);
    arp.process(kBlock);
    arp.process(kBlock);
    arp.process(kBlock);
    const std::vector<std::string> expected = {"+z_arp_0@261.630000", "-z_arp_0",
                                               "+z_arp_0@261.630000", "-z_arp_0",
                                               "+z_arp_0@261.630000"};
    EXPECT_EQ(log, expected);
}

TEST_F(ArpFixture, ReleasingTheLastKeyEndsTheNoteAtOnceAndRestartsThePattern) {
    arp.rate_hz = kOneStepPerBlock;
    arp.add_note(kC.first, kC.second);
    arp.add_note(kE.first, kE.second);
    EXPECT_EQ(started_keys(2), (std::vector<std::string>{"z_arp_0", "c_arp_0"}));
    arp.remove_note("z");  // one key left: the sounding note plays on
    EXPECT_EQ(log.back(), "+c_arp_0@329.630000");
    arp.remove_note("c");
    EXPECT_EQ(log.back(), "-c_arp_0");
    EXPECT_FALSE(arp.active_note.has_value());
    EXPECT_EQ(arp.step_index, -1);
    EXPECT_EQ(arp.phase, 0.0);
    EXPECT_TRUE(arp.sorted_notes.empty());
    EXPECT_EQ(started_keys(3), std::vector<std::string>{});  // idle: nothing to play

    arp.add_note(kE.first, kE.second);
    arp.add_note(kC.first, kC.second);
    EXPECT_EQ(started_keys(1), std::vector<std::string>{"z_arp_0"});  // from the first step
}

TEST_F(ArpFixture, ChangingThePatternKeepsThePosition) {
    arp.rate_hz = kOneStepPerBlock;
    arp.octave_range = 2;
    arp.add_note(kC.first, kC.second);
    arp.add_note(kE.first, kE.second);
    EXPECT_EQ(started_keys(4).back(), "c_arp_1");  // step_index 3
    arp.octave_range = 1;
    arp.update_pattern();
    EXPECT_EQ(started_keys(1), std::vector<std::string>{"z_arp_0"});  // (3 + 1) mod 2
    arp.add_note(kG.first, kG.second);  // pattern C E G, position 0 carries on
    EXPECT_EQ(started_keys(2), (std::vector<std::string>{"c_arp_0", "b_arp_0"}));
}

TEST_F(ArpFixture, StepsFallOnBlockBoundariesAtTheAverageRate) {
    arp.add_note(kC.first, kC.second);  // 5 steps per second by default
    std::vector<int> step_blocks;
    for (int b = 0; b < 431; ++b) {  // 5 s of 512-frame blocks
        const std::size_t before = log.size();
        arp.process(kBlock);
        if (log.size() != before) step_blocks.push_back(b);
    }
    ASSERT_FALSE(step_blocks.empty());
    EXPECT_EQ(step_blocks.front(), 0);   // the first step at the very next advance
    EXPECT_EQ(step_blocks.size(), 26u);  // the first, then 25 more in 5 s
    for (std::size_t i = 1; i < step_blocks.size(); ++i) {
        const int gap = step_blocks[i] - step_blocks[i - 1];
        EXPECT_TRUE(gap == 17 || gap == 18) << gap;
    }

    // Far above the block rate it still plays one step per block.
    arp.rate_hz = 500.0;
    EXPECT_EQ(started_keys(10).size(), 10u);
}

TEST_F(ArpFixture, DisabledOrEmptyDoesNothing) {
    arp.process(kBlock);
    EXPECT_TRUE(log.empty());
    arp.add_note(kC.first, kC.second);
    arp.enabled = false;
    for (int b = 0; b < 50; ++b) arp.process(kBlock);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(arp.phase, 1.0);
}

TEST_F(ArpFixture, RandomIsRepeatableWithASeedAndCoversThePattern) {
    arp.mode = "Random";
    arp.rate_hz = kOneStepPerBlock;
    arp.octave_range = 2;
    for (const auto& [key, freq] : {kC, kE, kG}) arp.add_note(key, freq);
    seed_engine_random(1234);
    const std::vector<std::string> first = started_keys(60);
    EXPECT_EQ(arp.step_index, -1);  // Random never moves the position
    seed_engine_random(1234);
    EXPECT_EQ(started_keys(60), first);
    const std::set<std::string> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), 6u);  // every pattern entry, nothing outside it
}

TEST_F(ArpFixture, AFloodOfKeysStopsAtTheHeldNoteCap) {
    arp.octave_range = 2;
    // Named by number alone (GCC 12 warns falsely about a literal joined to std::to_string).
    for (int i = 0; i < 1000; ++i) arp.add_note(std::to_string(i), 100.0 + i);
    ASSERT_EQ(arp.held_notes.size(), ARP_MAX_HELD_NOTES);
    EXPECT_EQ(arp.held_notes.back().key, std::to_string(ARP_MAX_HELD_NOTES - 1));
    EXPECT_EQ(arp.sorted_notes.size(), 2 * ARP_MAX_HELD_NOTES);
    // A key let go makes room for the next one.
    arp.remove_note("0");
    arp.add_note("late", 50.0);
    EXPECT_EQ(arp.held_notes.back().key, "late");
    EXPECT_EQ(arp.sorted_notes.front().key, "late_arp_0");
}

TEST(Arpeggiator, WorksWithoutCallbacks) {
    Arpeggiator arp(kRate);
    EXPECT_FALSE(arp.enabled);
    EXPECT_EQ(arp.mode, "Up");
    arp.enabled = true;
    arp.add_note("z", 261.63);
    arp.process(kBlock);
    ASSERT_TRUE(arp.active_note.has_value());
    EXPECT_EQ(arp.active_note->key, "z_arp_0");
    arp.remove_note("z");
    EXPECT_FALSE(arp.active_note.has_value());
}

}  // namespace
}  // namespace zarvo
