// Raw output of the renderer: interleaved little-endian float32 samples, streamed into a hidden
// temporary file beside the target and renamed into place only by commit(), so a failed run
// leaves no partial file behind.
#pragma once

#include <cstdio>
#include <filesystem>

namespace zarvo {

class RawFloatFile {
  public:
    // Creates the temporary file; throws std::runtime_error naming the folder on failure.
    explicit RawFloatFile(const std::filesystem::path& target);
    ~RawFloatFile();  // removes the temporary file unless committed
    RawFloatFile(const RawFloatFile&) = delete;
    RawFloatFile& operator=(const RawFloatFile&) = delete;

    void write(const float* samples, int count);  // throws std::runtime_error
    void commit();                                // closes and renames; throws std::runtime_error

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace zarvo
