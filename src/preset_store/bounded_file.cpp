/*
 * Reads a file through one descriptor that closes itself on every way out, turning failures of the
 * system calls into FileReadError. The type and size come from fstat on the open descriptor, so
 * they describe the very file that is then read, even if the path is replaced meanwhile. That size
 * is only a snapshot, so the limit is enforced again during the read.
 */
#include "preset_store/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zarvo {

namespace {

[[noreturn]] void fail(int error, const std::string& path) {
    throw FileReadError(std::error_code(error, std::generic_category()).message(), path);
}

// Exact multiples of 1 MiB are shortened: 1048576 gives "1 MiB", 1048577 gives "1048577 bytes".
std::string size_text(std::uintmax_t bytes) {
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Sole owner of a descriptor; a copy would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string read_bounded_file(const std::string& path, std::uintmax_t max_bytes) {
    // Non-blocking, so that opening a FIFO without a writer does not wait; the type is checked
    // on the opened file itself.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) fail(errno, path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail(errno, path);
    // Opening a directory read-only succeeds, so it has to be refused here to get the system's own
    // wording.
    if (S_ISDIR(info.st_mode)) fail(EISDIR, path);
    if (!S_ISREG(info.st_mode)) throw FileReadError("Not a regular file", path);
    const std::string too_large = "File larger than " + size_text(max_bytes);
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) throw FileReadError(too_large, path);

    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) throw FileReadError(too_large, path);  // it grew while read
    }
    return text;
}

}  // namespace zarvo
