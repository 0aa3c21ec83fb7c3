#include "engine/engine_random.h"

#include <cmath>
#include <random>
#include <utility>

namespace zarvo {

namespace {

// Seeded from the system's entropy source when the program starts, never lazily on the audio
// thread's first draw (that would open a system device mid-block); seed_engine_random makes it
// repeatable.
RandomEngine process_generator{random_entropy_seed()};

thread_local RandomEngine* lent_generator = nullptr;

RandomEngine& generator() {
    return lent_generator != nullptr ? *lent_generator : process_generator;
}

}  // namespace

std::uint64_t random_entropy_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

ScopedRandomSource::ScopedRandomSource(RandomEngine* source)
    : previous_(lent_generator), lent_(source != nullptr) {
    if (lent_) lent_generator = source;
}

ScopedRandomSource::~ScopedRandomSource() {
    if (lent_) lent_generator = previous_;
}

void seed_engine_random(std::uint64_t seed) {
    generator().seed(seed);
}

double engine_random_uniform(double low, double high) {
    // 53 random bits give a uniform fraction in [0, 1) with every double step equally likely.
    const double u = static_cast<double>(generator()() >> 11) * 0x1.0p-53;
    const double value = low + (high - low) * u;
    // Rounding can land exactly on `high`; the interval stays half-open.
    return (value < high || !(low < high)) ? value : std::nextafter(high, low);
}

long long engine_random_int(long long low, long long high) {
    if (high < low) std::swap(low, high);
    std::uniform_int_distribution<long long> dist(low, high);
    return dist(generator());
}

}  // namespace zarvo
