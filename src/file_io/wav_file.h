// A whole 16-bit PCM WAV file in one call, with the canonical 44-byte header libsndfile writes;
// written atomically (see atomic_file.h). Takes that arrive block by block use WavStreamWriter,
// which produces the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace zarvo {

// Writes interleaved samples (frame-major, `channels` per frame) to `path`, replacing an
// existing file of that name. Throws std::runtime_error naming the file on failure.
void write_wav_pcm16(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                     int sample_rate = 44100, int channels = 2);

}  // namespace zarvo
