#include "engine/basic_wave.h"

#include <cstdio>
#include <mutex>

namespace zarvo {

namespace {

LookupTables g_tables;
std::once_flag g_tables_once;

void fill_tables() {
    auto fill = [](std::vector<float>& table, int shape) {
        table.resize(LOOKUP_TABLE_SIZE);
        for (int i = 0; i < LOOKUP_TABLE_SIZE; ++i) {
            const double phase = TWO_PI * static_cast<double>(i) / LOOKUP_TABLE_SIZE;
            // Frequency 0: the edges get only the smallest correction, so the tables hold the
            // plain shapes with the mid-step value at each jump.
            table[static_cast<std::size_t>(i)] =
                static_cast<float>(generate_wave_jit(phase, shape, 0.0, 44100.0));
        }
    };
    fill(g_tables.sine, 0);
    fill(g_tables.sawtooth, 1);
    fill(g_tables.triangle, 3);
    fill(g_tables.square, 2);
    std::printf("Lookup tables initialized with %d samples per wave\n", LOOKUP_TABLE_SIZE);
    std::fflush(stdout);
}

}  // namespace

void init_lookup_tables() {
    std::call_once(g_tables_once, fill_tables);
}

const LookupTables& LOOKUP_TABLES() {
    init_lookup_tables();
    return g_tables;
}

}  // namespace zarvo
