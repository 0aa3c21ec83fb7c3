#include "engine/engine_random.h"

#include <cmath>
#include <random>
#include <utility>

namespace zarvo {

namespace {

// Seeded from the system's entropy source on first use; seed_engine_random makes it repeatable.
std::mt19937_64& generator() {
    static std::mt19937_64 gen{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    return gen;
}

}  // namespace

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
