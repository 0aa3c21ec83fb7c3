// Reading a whole text file that a user named: only a regular file, and only up to a size that
// makes sense for it, so a FIFO, a device such as /dev/zero or a stray huge file is refused at
// once instead of being read for ever.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zarvo {

inline constexpr std::uintmax_t MAX_PRESET_FILE_BYTES = 1u << 20;   // 1 MiB: a preset is a few KiB
inline constexpr std::uintmax_t MAX_SCORE_FILE_BYTES = 256u << 20;  // 256 MiB

// Why a file was not read; the message names the file ("Not a regular file: 'x.json'").
class FileReadError : public std::runtime_error {
  public:
    FileReadError(const std::string& reason, const std::string& path)
        : std::runtime_error(reason + ": '" + path + "'"), reason_(reason) {}
    const std::string& reason() const { return reason_; }  // without the file name

  private:
    std::string reason_;
};

// The file's bytes. Throws FileReadError when it cannot be opened ("No such file or directory:
// 'x'"), is not a regular file, holds more than max_bytes ("File larger than 1 MiB: 'x'") or
// fails while being read.
std::string read_bounded_file(const std::string& path, std::uintmax_t max_bytes);

}  // namespace zarvo
