// The playback devices SDL can open, by the names it gives them (the names --audio-device takes).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarvo {

// The names in SDL's order; nothing (and the reason in `error`) when SDL's audio cannot start.
// Call while no stream has the device open.
std::optional<std::vector<std::string>> playback_device_names(std::string& error);

}  // namespace zarvo
