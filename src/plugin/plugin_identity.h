// What names the plugin to hosts: its URI, the state keys, the bundle's files and the port layout.
// The URIs are ours for good: hosts keep them in saved sessions.
#pragma once

#include <cstdint>

namespace zarvo {

inline constexpr const char* kPluginUri = "urn:zarvo-fm:instrument";
// State: the whole parameter set as the preset store's JSON text, and the engine's state that no
// parameter holds (whether the tuning reached the engine, the LFO 3 loop's seed).
inline constexpr const char* kStateSettingsUri = "urn:zarvo-fm:instrument#settings";
inline constexpr const char* kStateTuningUri = "urn:zarvo-fm:instrument#tuning-applied";
inline constexpr const char* kStateLoopSeedUri = "urn:zarvo-fm:instrument#lfo3-loop-seed";
// A factory preset's URI is this followed by a slug of its name.
inline constexpr const char* kPresetUriPrefix = "urn:zarvo-fm:preset:";

inline constexpr const char* kBundleFolder = "zarvo-fm.lv2";
inline constexpr const char* kBinaryFile = "zarvo_fm.so";
inline constexpr const char* kPluginTurtleFile = "zarvo-fm.ttl";

// Ports: MIDI in, the two audio outputs, then one control per sound control in table order.
inline constexpr std::uint32_t kMidiInPort = 0;
inline constexpr std::uint32_t kLeftOutPort = 1;
inline constexpr std::uint32_t kRightOutPort = 2;
inline constexpr std::uint32_t kFirstControlPort = 3;

}  // namespace zarvo
