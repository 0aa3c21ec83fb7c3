// The engine's random source (LFO 3 sample-and-hold without loop, the arpeggiator's "Random"
// order, a new loop seed). One process-wide source, unseeded (from std::random_device) unless a
// program seeds it; tests and the offline renderer seed it for repeatable output. A thread may be
// lent another source for a while (a synthesizer's own, while it renders), so that instruments
// rendered on different threads (plugin instances in a host) never draw from one source at once.
#pragma once

#include <cstdint>
#include <random>

namespace zarvo {

using RandomEngine = std::mt19937_64;

// For its lifetime, the calling thread draws from `source` instead of the process-wide source;
// null lends nothing. Scopes nest.
class ScopedRandomSource {
  public:
    explicit ScopedRandomSource(RandomEngine* source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

  private:
    RandomEngine* previous_;
    bool lent_;
};

// A seed from the system's entropy source.
std::uint64_t random_entropy_seed();

void seed_engine_random(std::uint64_t seed);                 // the process-wide source
double engine_random_uniform(double low, double high);       // uniform in [low, high)
long long engine_random_int(long long low, long long high);  // uniform in [low, high], inclusive

}  // namespace zarvo
