// Files that appear whole or not at all, and stay once written. The bytes go to a hidden
// temporary file beside the target (".<target name>.XXXXXX"), which is flushed to the disk,
// renamed over the target, and followed by a flush of the folder so that the new name is on the
// disk too: a reader sees the old file or the new one, a crash or power cut never leaves a half
// file under the real name, and a failure at any step removes the temporary file and names the
// target. Preset saves, WAV files and the renderer's raw output are all written this way.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zarvo {

// "cannot write <target>: <reason>". code() is the system's error when there is one (empty when
// a library gave only a text).
class FileWriteError : public std::runtime_error {
  public:
    FileWriteError(const std::filesystem::path& target, std::error_code code);
    FileWriteError(const std::filesystem::path& target, const std::string& reason);
    const std::filesystem::path& target() const { return target_; }
    std::error_code code() const { return code_; }

  private:
    std::filesystem::path target_;
    std::error_code code_;
};

struct HiddenTempFile {
    int fd = -1;                 // open for reading and writing (libsndfile reads back)
    std::filesystem::path path;  // ".<target name>.XXXXXX" in the target's folder
};

// Creates the hidden file with the permissions of any new file (0666 less the umask). Throws
// std::runtime_error naming the folder when it cannot ("cannot create a file in <folder>:
// <reason>").
HiddenTempFile create_hidden_temp_file(const std::filesystem::path& target);

class AtomicFile {
  public:
    // Creates the hidden temporary file beside `target`. Throws FileWriteError.
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();  // closes and removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The temporary file, for writers that take a descriptor (libsndfile). Valid until commit.
    int fd() const { return fd_; }
    const std::filesystem::path& target() const { return target_; }

    // Appends `bytes` at the current position. Throws FileWriteError.
    void write(const void* data, std::size_t bytes);

    // Flushes the file to the disk, closes it and puts it in place: over the target, or, with
    // `keep_existing`, under the target's first free name ("take.wav", "take_2.wav", …). Then
    // flushes the folder. Returns the name written. Throws FileWriteError; the temporary file is
    // then removed when the object ends.
    std::filesystem::path commit(bool keep_existing = false);

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole of `bytes` as the new content of `target`. Throws FileWriteError.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Moves a finished, already flushed file to `target` (replacing it) or, with `keep_existing`, to
// the target's first free name, and flushes the folders involved. Returns the name written, or
// nothing when `from` lies on another file system than the target (the caller copies instead).
// Throws FileWriteError naming the target.
std::optional<std::filesystem::path> move_into_place(const std::filesystem::path& from,
                                                     const std::filesystem::path& target,
                                                     bool keep_existing);

}  // namespace zarvo
