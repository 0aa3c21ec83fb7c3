/*
 * Checks the format, then lets libsndfile write a whole take into the descriptor of an AtomicFile,
 * which is committed only after write and close have both succeeded.
 */
#include "file_io/wav_file.h"

#include <sndfile.h>

#include <stdexcept>
#include <string>

#include "file_io/atomic_file.h"

namespace zarvo {

void write_wav_pcm16(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                     int sample_rate, int channels) {
    if (channels < 1 || sample_rate < 1)
        throw FileWriteError(path, "invalid WAV format: " + std::to_string(channels) +
                                       " channels at " + std::to_string(sample_rate) + " Hz");
    if (samples.size() % static_cast<std::size_t>(channels) != 0)
        throw FileWriteError(path, "sample count is not a whole number of frames");

    AtomicFile file(path);
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open after sf_close, so the AtomicFile still has it when
    // commit() runs.
    SNDFILE* out = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
    if (out == nullptr) throw FileWriteError(path, sf_strerror(nullptr));
    const auto count = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = count == 0 ? 0 : sf_write_short(out, samples.data(), count);
    // The text is taken before sf_close frees the handle, and the throws wait until after the
    // close so that the handle does not leak.
    const std::string write_error = written == count ? std::string() : sf_strerror(out);
    const int close_error = sf_close(out);  // completes the header's sizes
    if (!write_error.empty()) throw FileWriteError(path, write_error);
    if (close_error != 0) throw FileWriteError(path, sf_error_number(close_error));
    file.commit();
}

}  // namespace zarvo
