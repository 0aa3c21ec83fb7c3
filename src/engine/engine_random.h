// The engine's one process-wide random source (LFO 3 sample-and-hold without loop, the
// arpeggiator's "Random" order). Unseeded (from std::random_device) unless a program seeds it;
// tests and the offline renderer seed it for repeatable output. Used under the synthesizer mutex.
#pragma once

#include <cstdint>

namespace zarvo {

void seed_engine_random(std::uint64_t seed);
double engine_random_uniform(double low, double high);       // uniform in [low, high)
long long engine_random_int(long long low, long long high);  // uniform in [low, high], inclusive

}  // namespace zarvo
