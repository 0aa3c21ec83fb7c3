// Raw output of the renderer: interleaved little-endian float32 samples, streamed into a hidden
// temporary file beside the target and put in place only by commit(), flushed to the disk, so a
// failed run leaves no partial file behind.
#pragma once

#include <filesystem>

#include "file_io/atomic_file.h"

namespace zarvo {

class RawFloatFile {
  public:
    // Creates the temporary file; throws std::runtime_error naming the target on failure.
    explicit RawFloatFile(const std::filesystem::path& target) : file_(target) {}

    void write(const float* samples, int count);  // throws std::runtime_error
    void commit() { file_.commit(); }             // throws std::runtime_error

  private:
    AtomicFile file_;  // removes the temporary file unless committed
};

}  // namespace zarvo
