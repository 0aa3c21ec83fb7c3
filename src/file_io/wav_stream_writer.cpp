/*
 * Streams 16-bit samples into a spool file and turns that file into the finished take. data_bytes_
 * ties the steps together: append() writes at the offset it gives, finish() trims the file to it
 * and derives the header sizes from it, and adopt() recomputes it from the file's size. finish()
 * first tries to move the spool itself and otherwise copies it through libsndfile. The open
 * descriptor also carries the lock on the spool.
 */
#include "file_io/wav_stream_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "file_io/atomic_file.h"

namespace zarvo {

namespace {

constexpr std::size_t kHeaderBytes = 44;

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

void put16(unsigned char* at, unsigned v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
// Low byte first whatever the host's order: 44100 is 0xAC44 and becomes 44 AC 00 00.
void put32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The canonical header libsndfile writes for 16-bit PCM WAV, so a take comes out byte for byte
// as it did when whole takes were written at once.
std::array<unsigned char, kHeaderBytes> wav_header(int sample_rate, int channels,
                                                   std::uint32_t data_bytes) {
    std::array<unsigned char, kHeaderBytes> h{};
    auto put_text = [&](std::size_t at, const char* text) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(text[i]);
    };
    const unsigned block_align = 2u * static_cast<unsigned>(channels);
    put_text(0, "RIFF");
    // The RIFF size leaves out the file's first 8 bytes: 44 − 8 = 36 header bytes plus the data.
    // It fits in 32 bits while data_bytes is at most WAV_MAX_DATA_BYTES.
    put32(&h[4], 36 + data_bytes);
    put_text(8, "WAVE");
    put_text(12, "fmt ");
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], static_cast<unsigned>(channels));
    put32(&h[24], static_cast<std::uint32_t>(sample_rate));
    put32(&h[28], static_cast<std::uint32_t>(sample_rate) * block_align);
    put16(&h[32], block_align);
    put16(&h[34], 16);
    put_text(36, "data");
    put32(&h[40], data_bytes);
    return h;
}

// pwrite may store fewer bytes than asked, so the loop advances by what was taken and goes on. The
// explicit offset lets header rewrites at 0 and appends at the end share one descriptor.
void write_all(int fd, const void* data, std::size_t bytes, off_t at, const std::string& name) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, p, bytes, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot write " + name + ": " + errno_text(errno));
        }
        p += n;
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

}  // namespace

WavStreamWriter::WavStreamWriter(const std::filesystem::path& target, int sample_rate, int channels)
    : sample_rate_(sample_rate), channels_(channels) {
    if (channels < 1 || sample_rate < 1)
        throw std::runtime_error("invalid WAV format: " + std::to_string(channels) +
                                 " channels at " + std::to_string(sample_rate) + " Hz");
    HiddenTempFile created = create_hidden_temp_file(target);
    fd_ = created.fd;
    path_ = created.path;
    ::flock(fd_, LOCK_EX | LOCK_NB);  // tells a second instance the spool is in use
    // The destructor does not run for an object whose constructor throws, so the descriptor and
    // the file have to be released here.
    try {
        const auto header = wav_header(sample_rate_, channels_, 0);
        write_all(fd_, header.data(), header.size(), 0, path_.string());
    } catch (...) {
        discard();  // a full disk must not leave an empty hidden file behind
        throw;
    }
}

WavStreamWriter WavStreamWriter::adopt(const std::filesystem::path& spool, int sample_rate,
                                       int channels) {
    WavStreamWriter w;
    w.sample_rate_ = sample_rate;
    w.channels_ = channels;
    w.path_ = spool;
    w.fd_ = ::open(spool.c_str(), O_RDWR | O_CLOEXEC);
    if (w.fd_ < 0)
        throw std::runtime_error("cannot open " + spool.string() + ": " + errno_text(errno));
    // The lock comes before the size is read, so an instance that holds it cannot still be
    // appending while data_bytes_ is computed.
    if (::flock(w.fd_, LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error(spool.string() + " is being recorded by another program");
    struct stat info {};
    if (::fstat(w.fd_, &info) != 0)
        throw std::runtime_error("cannot read " + spool.string() + ": " + errno_text(errno));
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t frame_bytes = 2u * static_cast<unsigned>(channels);
    // Integer division drops a partial last frame: a stereo spool of 1047 bytes has 1003 after the
    // header, which gives 1000. The next append() overwrites the 3 leftover bytes.
    w.data_bytes_ = size > kHeaderBytes ? (size - kHeaderBytes) / frame_bytes * frame_bytes : 0;
    // The file may end before its header is complete; append() would not repair that, since it
    // starts at byte 44.
    if (size < kHeaderBytes) {
        const auto header = wav_header(sample_rate, channels, 0);
        write_all(w.fd_, header.data(), header.size(), 0, spool.string());
    }
    return w;
}

WavStreamWriter::WavStreamWriter(WavStreamWriter&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      sample_rate_(other.sample_rate_),
      channels_(other.channels_),
      data_bytes_(other.data_bytes_) {
    // The moved-from object must not close the descriptor, which would also release the lock on
    // the spool.
    other.fd_ = -1;
}

WavStreamWriter::~WavStreamWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void WavStreamWriter::append(const std::int16_t* samples, std::size_t count) {
    const std::size_t bytes = count * sizeof(std::int16_t);
    write_all(fd_, samples, bytes, static_cast<off_t>(kHeaderBytes + data_bytes_), path_.string());
    // Counted only after every byte is written: if write_all throws, the next append() starts at
    // the same offset, and finish() cuts off what the failed one left.
    data_bytes_ += bytes;
}

std::filesystem::path WavStreamWriter::finish(const std::filesystem::path& target,
                                              bool keep_existing, std::uint64_t max_data_bytes) {
    try {
        if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + data_bytes_)) != 0)
            throw std::runtime_error(errno_text(errno));
        if (data_bytes_ <= max_data_bytes) {
            const auto header =
                wav_header(sample_rate_, channels_, static_cast<std::uint32_t>(data_bytes_));
            write_all(fd_, header.data(), header.size(), 0, path_.string());
            // The data must reach the disk before the file gets the target's name; otherwise a
            // power cut could leave that name on an incomplete file.
            if (::fsync(fd_) != 0) throw std::runtime_error(errno_text(errno));
            if (const auto placed = move_into_place(path_, target, keep_existing)) {
                ::close(fd_);
                fd_ = -1;
                return *placed;
            }
        }
        // Too long for a WAV header, or on another file system: a copy beside the target,
        // RF64 when it must be (libsndfile writes plain WAV below the limit itself).
        AtomicFile copy(target);
        SF_INFO info{};
        info.samplerate = sample_rate_;
        info.channels = channels_;
        info.format =
            (data_bytes_ > max_data_bytes ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open_fd(copy.fd(), SFM_WRITE, &info, SF_FALSE);
        if (out == nullptr) throw std::runtime_error(sf_strerror(nullptr));
        std::vector<std::int16_t> chunk(1 << 16);
        std::string failure;
        // Rounds of at most 65536 samples (131072 bytes) keep memory constant. done advances by
        // whole samples, so an odd byte from a short read is read again.
        for (std::uint64_t done = 0; done < data_bytes_ && failure.empty();) {
            const std::size_t bytes = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.size() * 2, data_bytes_ - done));
            const ssize_t n =
                ::pread(fd_, chunk.data(), bytes, static_cast<off_t>(kHeaderBytes + done));
            if (n <= 0) {
                failure = n < 0 ? errno_text(errno) : "the spool ended early";
                break;
            }
            const sf_count_t samples = n / 2;
            if (sf_write_short(out, chunk.data(), samples) != samples) failure = sf_strerror(out);
            done += static_cast<std::uint64_t>(samples) * 2;
        }
        // Closing writes the final sizes, so it must precede the commit; it also runs after a
        // failed loop, whose error is the one reported.
        if (sf_close(out) != 0 && failure.empty()) failure = "cannot complete the header";
        if (!failure.empty()) throw std::runtime_error(failure);
        std::filesystem::path placed = copy.commit(keep_existing);
        // The spool goes only once the copy is in place, so an earlier failure leaves it for
        // another finish().
        discard();
        return placed;
    } catch (const std::runtime_error& e) {
        const std::string prefix = "cannot write " + target.string();
        const std::string what = e.what();
        // Errors that already begin with this text pass unchanged, so the target is not named
        // twice.
        if (what.rfind(prefix, 0) == 0) throw;
        throw std::runtime_error(prefix + ": " + what);
    }
}

void WavStreamWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace zarvo
