// Captures the program's own output while recording and writes it as a 16-bit stereo WAV file
// named after the local time when recording stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>

#include "audio/recorded_blocks.h"

namespace zarvo {

class AudioRecorder {
  public:
    // Uses ~/Music/ZarvoFM_Recordings, created with its parents; the working directory when that
    // folder cannot be made.
    explicit AudioRecorder(int sample_rate = 44100);

    int sample_rate;  // Hz, written into the WAV header
    // Captured blocks (interleaved stereo floats), guarded by `mutex`. Emptied by start, kept
    // after saving so that a failed write loses nothing before the next start.
    RecordedBlocks frames;
    // Blocks are accepted only while true. Written under `mutex`; atomic so that the audio thread
    // can skip the lock while nothing records.
    std::atomic<bool> is_recording{false};
    // Where files go; set by the user-interface thread only.
    std::filesystem::path output_dir;

    std::mutex mutex;  // guards `frames` and changes of `is_recording`

    // User-interface thread. Drops earlier blocks and starts accepting new ones.
    void start();
    // User-interface thread. Stops accepting blocks and saves them; the written path, or nothing.
    std::optional<std::filesystem::path> stop();
    // Audio thread. Appends a copy of `frame_count` interleaved stereo frames while recording.
    void add_samples(const float* samples, std::size_t frame_count);
    // User-interface thread. Writes the captured blocks to a new file in output_dir; the path,
    // or nothing when there is nothing to save or the write fails. A recording never replaces an
    // earlier file: a name already taken gets "_2", "_3", … before ".wav".
    std::optional<std::filesystem::path> save_recording();

    // The folder used when none is chosen: ~/Music/ZarvoFM_Recordings, created if missing, or
    // the working directory when it cannot be created.
    static std::filesystem::path default_output_dir();
};

}  // namespace zarvo
