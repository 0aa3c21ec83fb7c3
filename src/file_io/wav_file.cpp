#include "audio/wav_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "audio/hidden_temp_file.h"

namespace zarvo {
namespace {

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

// Removes the temporary file unless released; keeps every failure path from leaving it behind.
struct TempFile {
    std::filesystem::path path;
    bool keep = false;
    ~TempFile() {
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

// Writes the complete file under a hidden temporary name in target's folder and returns that name.
void write_temp_wav_unnamed(TempFile& temp, const std::filesystem::path& target,
                            std::span<const std::int16_t> samples, int sample_rate, int channels) {
    if (channels < 1 || sample_rate < 1)
        throw std::runtime_error("invalid WAV format: " + std::to_string(channels) +
                                 " channels at " + std::to_string(sample_rate) + " Hz");
    if (samples.size() % static_cast<std::size_t>(channels) != 0)
        throw std::runtime_error("sample count is not a whole number of frames");

    const HiddenTempFile created = create_hidden_temp_file(target);
    const int fd = created.fd;
    temp.path = created.path;

    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        std::string text = sf_strerror(nullptr);
        ::close(fd);
        throw std::runtime_error(text);
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    sf_count_t written = count == 0 ? 0 : sf_write_short(file, samples.data(), count);
    std::string write_error = written == count ? std::string() : std::string(sf_strerror(file));
    int close_error = sf_close(file);  // updates the header's sizes
    bool synced = ::fsync(fd) == 0;
    int sync_errno = errno;
    bool closed = ::close(fd) == 0;
    int close_errno = errno;
    if (!write_error.empty()) throw std::runtime_error(write_error);
    if (close_error != 0) throw std::runtime_error(sf_error_number(close_error));
    if (!synced) throw std::runtime_error(errno_text(sync_errno));
    if (!closed) throw std::runtime_error(errno_text(close_errno));
}

// The same; a failure names the file it was meant for ("cannot write x.wav: No space left").
void write_temp_wav(TempFile& temp, const std::filesystem::path& target,
                    std::span<const std::int16_t> samples, int sample_rate, int channels) {
    try {
        write_temp_wav_unnamed(temp, target, samples, sample_rate, channels);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot write " + target.string() + ": " + e.what());
    }
}

}  // namespace

std::filesystem::path numbered_name(const std::filesystem::path& path, int n) {
    if (n == 1) return path;
    std::filesystem::path name = path.stem();
    name += std::string("_").append(std::to_string(n));
    name += path.extension();
    return path.parent_path() / name;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EEXIST) return false;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        throw std::runtime_error("cannot rename to " + to.string() + ": " + errno_text(err));
    // The file system cannot refuse a replacement itself: a hard link can.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    err = errno;
    if (err == EEXIST) return false;
    // No hard links either (FAT and the like): test, then rename.
    std::error_code ec;
    if (std::filesystem::exists(to, ec)) return false;
    std::filesystem::rename(from, to);
    return true;
}

void write_wav_pcm16(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                     int sample_rate, int channels) {
    TempFile temp;
    write_temp_wav(temp, path, samples, sample_rate, channels);
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
        int err = errno;
        throw std::runtime_error("cannot rename to " + path.string() + ": " + errno_text(err));
    }
    temp.keep = true;
}

std::filesystem::path write_new_wav_pcm16(const std::filesystem::path& path,
                                          std::span<const std::int16_t> samples, int sample_rate,
                                          int channels) {
    TempFile temp;
    write_temp_wav(temp, path, samples, sample_rate, channels);
    for (int n = 1; n <= 100000; ++n) {
        std::filesystem::path candidate = numbered_name(path, n);
        if (rename_no_replace(temp.path, candidate)) {
            temp.keep = true;
            return candidate;
        }
    }
    throw std::runtime_error("no free file name for " + path.string());
}

}  // namespace zarvo
