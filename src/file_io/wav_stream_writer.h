// A 16-bit PCM WAV written as it goes: the samples land in a hidden file beside the target (or in
// a spool folder), behind a canonical 44-byte header whose sizes are filled in at the end, so a
// take of any length costs no memory and a crash leaves a file that can be recovered. Finishing
// flushes the file to the disk and moves it into place as atomic_file.h does; a take too long for
// a WAV header (4 GiB of data) is written as RF64 instead, through libsndfile.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zarvo {

// Bytes of sample data a plain WAV header can announce (its RIFF size is 36 + data).
inline constexpr std::uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

class WavStreamWriter {
  public:
    // Creates the hidden file beside `target` ("." + name + ".XXXXXX") and writes the header.
    // Throws std::runtime_error naming the folder or the file when it cannot; no file is left.
    WavStreamWriter(const std::filesystem::path& target, int sample_rate, int channels);
    // Takes over an existing spool file (a recording cut short by a crash): its data run from
    // byte 44 to the last whole frame.
    static WavStreamWriter adopt(const std::filesystem::path& spool, int sample_rate, int channels);
    ~WavStreamWriter();  // an unfinished file stays on disk: it is the spool to recover
    WavStreamWriter(WavStreamWriter&&) noexcept;
    WavStreamWriter& operator=(WavStreamWriter&&) = delete;
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Appends interleaved samples. Throws std::runtime_error naming the file.
    void append(const std::int16_t* samples, std::size_t count);

    std::uint64_t data_bytes() const { return data_bytes_; }
    const std::filesystem::path& spool_path() const { return path_; }

    // Completes the header and moves the file to `target`, replacing a file of that name, or,
    // with `keep_existing`, to the first free name of target, "_2", "_3", … before the
    // extension. Returns the name written. Past max_data_bytes the file becomes RF64. Throws
    // std::runtime_error naming the target; the spool then stays, so finishing can be tried
    // again.
    std::filesystem::path finish(const std::filesystem::path& target, bool keep_existing,
                                 std::uint64_t max_data_bytes = WAV_MAX_DATA_BYTES);

    // Removes the spool without writing anything.
    void discard();

  private:
    WavStreamWriter() = default;
    int fd_ = -1;
    std::filesystem::path path_;
    int sample_rate_ = 44100;
    int channels_ = 2;
    std::uint64_t data_bytes_ = 0;
};

}  // namespace zarvo
