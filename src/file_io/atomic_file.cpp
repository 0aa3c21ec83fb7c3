#include "file_io/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <string>

namespace zarvo {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int err) {
    return {err, std::generic_category()};
}

// The hidden name's pattern; a target name near the system's limit is shortened so that the
// eight characters around it still fit.
std::string hidden_pattern(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string name = target.filename().string();
    constexpr std::size_t kAdded = 8;  // "." before, ".XXXXXX" after
    if (name.size() + kAdded > NAME_MAX) name.resize(NAME_MAX - kAdded);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
    std::string hidden(".");
    hidden += name;
    hidden += ".XXXXXX";
    return (folder / hidden).string();
}

// The open descriptor, or -errno. The file is made like any other new file (0666 less the
// process's umask), not private as mkstemp would make it: it becomes the finished output.
int make_hidden_temp(const fs::path& target, fs::path& made) {
    const std::string pattern = hidden_pattern(target);
    const std::size_t suffix_at = pattern.size() - 6;
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<std::size_t> letter(0, sizeof(kLetters) - 2);
    std::string name = pattern;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (std::size_t i = suffix_at; i < name.size(); ++i) name[i] = kLetters[letter(pick)];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

fs::path folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Puts a rename on the disk. A folder that cannot be opened for reading, or a file system that
// cannot flush folders, is left as it is: the rename itself has happened.
void sync_folder(const fs::path& folder, const fs::path& target) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const bool synced = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced && err != EINVAL && err != EROFS) throw FileWriteError(target, errno_code(err));
}

// 0 when `from` was moved to `to`, EEXIST when `to` exists, otherwise the failure's errno.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // The file system cannot refuse a replacement itself: a hard link can.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (err == EEXIST || err == EXDEV) return err;
    // No hard links either (FAT and the like): test, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// `path` for n = 1, otherwise "_n" put before its extension ("take.wav" → "take_2.wav").
fs::path numbered_name(const fs::path& path, int n) {
    if (n == 1) return path;
    fs::path name = path.stem();
    name += std::string("_").append(std::to_string(n));
    name += path.extension();
    return path.parent_path() / name;
}

}  // namespace

FileWriteError::FileWriteError(const fs::path& target, std::error_code code)
    : std::runtime_error("cannot write " + target.string() + ": " + code.message()),
      target_(target),
      code_(code) {}

FileWriteError::FileWriteError(const fs::path& target, const std::string& reason)
    : std::runtime_error("cannot write " + target.string() + ": " + reason), target_(target) {}

HiddenTempFile create_hidden_temp_file(const fs::path& target) {
    HiddenTempFile made;
    made.fd = make_hidden_temp(target, made.path);
    if (made.fd < 0)
        throw std::runtime_error("cannot create a file in " + folder_of(target).string() + ": " +
                                 errno_code(-made.fd).message());
    return made;
}

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
    fd_ = make_hidden_temp(target, temp_);
    if (fd_ < 0) throw FileWriteError(target_, errno_code(-fd_));
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::write(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileWriteError(target_, errno_code(errno));
        }
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

fs::path AtomicFile::commit(bool keep_existing) {
    // On the disk before it takes the target's name, or a crash could leave an empty file there.
    if (::fsync(fd_) != 0) throw FileWriteError(target_, errno_code(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw FileWriteError(target_, errno_code(errno));
    const std::optional<fs::path> placed = move_into_place(temp_, target_, keep_existing);
    if (!placed) throw FileWriteError(target_, errno_code(EXDEV));  // same folder: not expected
    committed_ = true;
    return *placed;
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
    AtomicFile file(target);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

std::optional<fs::path> move_into_place(const fs::path& from, const fs::path& target,
                                        bool keep_existing) {
    fs::path placed;
    if (!keep_existing) {
        if (::rename(from.c_str(), target.c_str()) != 0) {
            const int err = errno;
            if (err == EXDEV) return std::nullopt;
            throw FileWriteError(target, errno_code(err));
        }
        placed = target;
    } else {
        for (int n = 1; placed.empty(); ++n) {
            if (n > 100000) throw FileWriteError(target, "no free file name");
            const fs::path candidate = numbered_name(target, n);
            const int err = rename_no_replace(from, candidate);
            if (err == 0)
                placed = candidate;
            else if (err == EXDEV)
                return std::nullopt;
            else if (err != EEXIST)
                throw FileWriteError(target, errno_code(err));
        }
    }
    sync_folder(folder_of(placed), target);
    if (fs::path source = folder_of(from); source != folder_of(placed)) sync_folder(source, target);
    return placed;
}

}  // namespace zarvo
