// What the plugin's tests share: one lilv world holding the build tree's bundle and the
// system's LV2 specifications, the chord they play, and playing a list of timed MIDI events
// through an instance at a given period.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/plugin_identity.h"
#include "support/lv2_host.h"

namespace zarvo::testing {

// The build tree's bundle, or the one ZARVO_LV2_BUNDLE names (the install check's).
inline const std::filesystem::path kBundle =
    std::getenv("ZARVO_LV2_BUNDLE") ? std::getenv("ZARVO_LV2_BUNDLE") : ZARVO_LV2_BUNDLE_DIR;
inline const std::filesystem::path kFactoryPresets = ZARVO_FACTORY_PRESETS_DIR;

// Built once: loading the world reads every bundle's Turtle files.
inline test::Lv2World& lv2_world() {
    static test::Lv2World world(kBundle.parent_path().string() + ":/usr/lib/lv2");
    return world;
}

// A MIDI message at an absolute frame of the stream.
struct TimedMidi {
    std::uint64_t frame;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> note_on(int note, int velocity = 127) {
    return {0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)};
}
inline std::vector<std::uint8_t> note_off(int note) {
    return {0x80, static_cast<std::uint8_t>(note), 0};
}

// The six-note chord of the tests and the benchmark.
inline const std::vector<int> kChord = {48, 55, 60, 64, 67, 72};

// Plays `events` (in frame order) through an activated instance in periods of `period` frames
// for `frames` frames; returns the stream interleaved (left, right), as zarvo-render writes it.
inline std::vector<float> play(test::Lv2Instance& plugin, const std::vector<TimedMidi>& events,
                               std::uint32_t period, std::uint64_t frames) {
    std::vector<float> out;
    out.reserve(2 * frames);
    std::size_t next = 0;
    for (std::uint64_t start = 0; start < frames; start += period) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(period, frames - start));
        std::vector<test::MidiEventAt> in_period;
        for (; next < events.size() && events[next].frame < start + n; ++next)
            in_period.push_back(
                {static_cast<std::uint32_t>(events[next].frame - start), events[next].bytes});
        plugin.run(n, in_period);
        for (std::uint32_t i = 0; i < n; ++i) {
            out.push_back(plugin.output(0)[i]);
            out.push_back(plugin.output(1)[i]);
        }
    }
    return out;
}

// Where two streams first differ; -1 when they are the same bit for bit.
inline long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    }
    return -1;
}

inline double peak(const std::vector<float>& samples) {
    double p = 0.0;
    for (const float s : samples) p = std::max(p, static_cast<double>(std::fabs(s)));
    return p;
}

inline bool all_finite(const std::vector<float>& samples) {
    for (const float s : samples) {
        if (!std::isfinite(s)) return false;
    }
    return true;
}

}  // namespace zarvo::testing
