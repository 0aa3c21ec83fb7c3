// Captures the program's own output while recording and writes it as a 16-bit stereo WAV file
// named after the local time when recording stops. The take is spooled to disk as it is played:
// the audio thread only hands each block to a ring of preallocated slots, and a writer thread
// appends the slots to a hidden spool file beside the recordings, so memory stays flat however
// long the take, and a take cut short by a crash is recovered at the next start.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "file_io/wav_stream_writer.h"

namespace zarvo {

class AudioRecorder {
  public:
    // Uses ~/Music/ZarvoFM_Recordings, created with its parents; the working directory when that
    // folder cannot be made. Turns any spool left there by a crash into a recording.
    explicit AudioRecorder(int sample_rate = 44100);
    ~AudioRecorder();  // a take still running is stopped and saved
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    int sample_rate;  // Hz, written into the WAV header
    // Blocks are accepted only while true. Atomic: the audio thread reads it without a lock.
    std::atomic<bool> is_recording{false};
    // Where finished files go; set by the user-interface thread only.
    std::filesystem::path output_dir;
    // Where the take is spooled while it runs: the output folder as it was at construction.
    std::filesystem::path spool_dir;

    // User-interface thread. Starts spooling new blocks; false when the spool cannot be made
    // (no file is left then; take_error says why). A take that an earlier save could not finish
    // is never dropped: it is recovered first, as a take cut short by a crash is.
    bool start();
    // User-interface thread. Stops accepting blocks, waits for the spool to catch up and saves
    // it; the written path, or nothing.
    std::optional<std::filesystem::path> stop();
    // Audio thread. Hands `frame_count` interleaved stereo frames over while recording, converted
    // to 16-bit; never allocates, locks or waits. A block that finds every slot full (the disk
    // fell more than ~12 s behind) is dropped and counted.
    void add_samples(const float* samples, std::size_t frame_count);
    // User-interface thread. Finishes the stopped take as a new file in output_dir; the path, or
    // nothing when there is nothing to save or the write fails (the take is then kept for
    // another try, see kept_take). A take that the disk cut short (full, removed) is saved with
    // what reached it. A recording never replaces an earlier file: a name already taken gets
    // "_2", "_3", … before ".wav".
    std::optional<std::filesystem::path> save_recording();

    // Why the last take did not start, ended early or could not be saved; empty when it went
    // well. User-interface thread.
    const std::string& take_error() const { return take_error_; }
    // The hidden file that holds a take whose save failed, until it is saved or recovered.
    std::optional<std::filesystem::path> kept_take() const;

    // Called once, on the recorder's writer thread, when the disk refuses a write: the take ends
    // there and keeps what was written. Set it before start; it must only hand the news on.
    std::function<void()> on_write_failure;
    // How the writer thread appends a slot to the spool; tests put a failing disk here.
    std::function<void(WavStreamWriter& spool, const std::int16_t* samples, std::size_t count)>
        spool_append;

    // The folder used when none is chosen: ~/Music/ZarvoFM_Recordings, created if missing, or
    // the working directory when it cannot be created.
    static std::filesystem::path default_output_dir();

    // Blocks handed over and blocks dropped in the current or last take.
    std::size_t blocks_captured() const { return captured_.load(); }
    std::size_t blocks_dropped() const { return dropped_.load(); }

  private:
    static constexpr std::size_t kSlotSamples = 1024;  // one 512-frame stereo block
    static constexpr std::size_t kSlots = 1024;        // about 11.9 s of audio, 2 MiB
    struct Slot {
        std::array<std::int16_t, kSlotSamples> pcm;
        std::size_t count = 0;
    };

    void writer_loop();
    bool drain();  // writer thread: appends the filled slots; false after a write failure
    void stop_writer();
    void recover_spools();

    std::unique_ptr<Slot[]> slots_;
    std::atomic<std::size_t> head_{0};  // slots handed over, written by the audio thread
    std::atomic<std::size_t> tail_{0};  // slots spooled, written by the writer thread
    std::atomic<int> adders_{0};        // audio-thread hand-overs in progress
    std::atomic<std::size_t> captured_{0};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<bool> write_failed_{false};  // set by the writer thread; later blocks are dropped

    std::optional<WavStreamWriter> spool_;  // the take; kept after a failed save
    std::thread writer_;
    std::atomic<bool> writer_done_{false};  // asks the writer thread to finish
    std::string write_error_;               // the writer thread's failure, read after join
    std::string take_error_;                // user-interface thread
};

}  // namespace zarvo
