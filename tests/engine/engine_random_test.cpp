/*
 * Checks that reseeding replays the same draws and that both kinds of draw respect their range
 * ends. Seeding sets state that later real and integer draws consume, so the order of draws
 * matters.
 */
#include "engine/engine_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace zarvo {
namespace {

TEST(EngineRandom, SeededSequencesRepeat) {
    // Alternates real and integer draws, so a replay must match across both kinds in mixed order.
    auto draw = [] {
        std::vector<double> values;
        for (int i = 0; i < 20; ++i) {
            values.push_back(engine_random_uniform(-1.0, 1.0));
            values.push_back(static_cast<double>(engine_random_int(0, 7)));
        }
        return values;
    };
    seed_engine_random(42);
    const std::vector<double> first = draw();
    seed_engine_random(42);
    EXPECT_EQ(draw(), first);
    seed_engine_random(43);
    EXPECT_NE(draw(), first);
}

TEST(EngineRandom, RangesAreHalfOpenForRealsAndInclusiveForIntegers) {
    seed_engine_random(7);
    std::set<long long> seen;
    for (int i = 0; i < 4000; ++i) {
        const double u = engine_random_uniform(0.0, 1.0);
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        const double tiny = engine_random_uniform(1.0, std::nextafter(1.0, 2.0));
        EXPECT_EQ(tiny, 1.0);  // a one-step interval holds only its lower end
        const long long k = engine_random_int(-2, 2);
        EXPECT_GE(k, -2);
        EXPECT_LE(k, 2);
        seen.insert(k);
    }
    // The inclusive range −2..2 has five values; 4000 draws collect them all.
    EXPECT_EQ(seen.size(), 5u);  // both ends are reachable
    EXPECT_EQ(engine_random_int(3, 3), 3);
}

}  // namespace
}  // namespace zarvo
