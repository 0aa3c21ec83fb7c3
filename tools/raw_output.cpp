#include "raw_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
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

}  // namespace

RawFloatFile::RawFloatFile(const std::filesystem::path& target) : target_(target) {
    const HiddenTempFile created = create_hidden_temp_file(target);
    const int fd = created.fd;
    temp_ = created.path;
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp_.c_str());
        throw std::runtime_error("cannot write " + temp_.string() + ": " + errno_text(err));
    }
}

RawFloatFile::~RawFloatFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void RawFloatFile::write(const float* samples, int count) {
    constexpr int kChunk = 1024;
    std::uint32_t words[kChunk];
    for (int done = 0; done < count;) {
        const int n = std::min(kChunk, count - done);
        for (int i = 0; i < n; ++i) {
            std::uint32_t w = std::bit_cast<std::uint32_t>(samples[done + i]);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
            words[i] = w;
        }
        if (std::fwrite(words, sizeof(std::uint32_t), static_cast<std::size_t>(n), file_) !=
            static_cast<std::size_t>(n))
            throw std::runtime_error("cannot write " + target_.string() + ": " + errno_text(errno));
        done += n;
    }
}

void RawFloatFile::commit() {
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + target_.string() + ": " + errno_text(errno));
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) throw std::runtime_error("cannot write " + target_.string() + ": " + ec.message());
    committed_ = true;
}

}  // namespace zarvo
