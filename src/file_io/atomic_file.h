// A hidden temporary file beside the file it will replace, so that a finished write can be
// renamed into place in one step and a failed one never leaves a half file under the real name.
#pragma once

#include <filesystem>

namespace zarvo {

struct HiddenTempFile {
    int fd = -1;                 // open for writing
    std::filesystem::path path;  // ".<target name>.XXXXXX" in the target's folder
};

// Creates the file with ordinary permissions (0644). Throws std::runtime_error naming the folder
// when it cannot be created.
HiddenTempFile create_hidden_temp_file(const std::filesystem::path& target);

}  // namespace zarvo
