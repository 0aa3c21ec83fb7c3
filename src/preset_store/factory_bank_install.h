// The factory bank reaches a new user's preset list: when the store makes its folder for the
// first time, the bank's files are copied into it. The bank lives beside the program
// (<prefix>/share/zarvo-fm/presets for an installed one) or, for a run from the build tree, in
// the source tree.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace zarvo {

class PresetManager;

// The first folder of the bank that exists: beside the program in ../share/zarvo-fm/presets,
// then the source tree's factory_presets. Nothing when there is none.
std::optional<std::filesystem::path> find_factory_bank(const std::filesystem::path& program_dir);

// Copies every "*.json" file of `bank` into `presets_dir` that is not there yet; an existing
// file is never replaced. Prints "Factory presets copied: N" and returns N; a failure prints
// "Error copying factory presets: " with the error text and leaves what was copied.
int copy_factory_presets(const std::filesystem::path& bank,
                         const std::filesystem::path& presets_dir, std::ostream& console);

// What the dashboard does at start-up: when `store` has just created its folder and a bank is
// found beside the program, the bank is copied into it.
void install_factory_presets_if_new(const PresetManager& store,
                                    const std::filesystem::path& program_dir,
                                    std::ostream& console);

}  // namespace zarvo
