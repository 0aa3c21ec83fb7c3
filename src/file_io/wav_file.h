// 16-bit PCM WAV files with the canonical 44-byte header, written so that a failed write never
// leaves a half file: the data go to a hidden temporary file beside the target first and are
// renamed into place only when complete. Shared by the recorder and the offline renderer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace zarvo {

// Writes interleaved samples (frame-major, `channels` per frame) to `path`, replacing an
// existing file of that name. Throws std::runtime_error with a readable message on failure.
void write_wav_pcm16(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                     int sample_rate = 44100, int channels = 2);

// Like write_wav_pcm16, but never replaces a file: when `path` is taken, "_2", "_3", … is put
// before the extension until a free name is found. Returns the path actually written.
std::filesystem::path write_new_wav_pcm16(const std::filesystem::path& path,
                                          std::span<const std::int16_t> samples,
                                          int sample_rate = 44100, int channels = 2);

// `path` for n = 1, otherwise "_n" put before its extension ("take.wav" → "take_2.wav").
std::filesystem::path numbered_name(const std::filesystem::path& path, int n);

// Moves `from` to `to` unless `to` exists; returns false when it exists. Throws
// std::runtime_error naming `to` on any other failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zarvo
