/*
 * Passes blocks from the audio thread to a writer thread through a ring with one producer and one
 * consumer. add_samples fills slots and publishes them by moving head_; writer_loop drains them
 * about every 10 ms into the spool and gives them back by moving tail_. stop closes the gate,
 * joins the writer and has save_recording rename the spool to its final name. Spools left over
 * from a crash or a failed save go through recover_spools instead, at construction or at the next
 * start.
 */
#include "audio/audio_recorder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <system_error>
#include <vector>

#include "file_io/pcm16.h"

namespace zarvo {
namespace {

// The spool's visible part of its name; the file itself is ".recording.wav.XXXXXX".
constexpr const char* kSpoolName = "recording.wav";

std::filesystem::path home_folder() {
    // An empty HOME counts as unset, so the password database gets its turn; an empty result sends
    // default_output_dir to the working directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return {};
}

std::string stamp(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

// "recording_YYYYMMDD_HHMMSS.wav" for the local time now.
std::string recording_file_name() {
    return "recording_" + stamp(std::time(nullptr)) + ".wav";
}

// Matches the 15 characters ".recording.wav." plus a six-character suffix, 21 in all; finished
// recordings lack the leading dot.
bool is_spool_name(const std::string& name) {
    const std::string prefix = std::string(".") + kSpoolName + ".";
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

}  // namespace

std::filesystem::path AudioRecorder::default_output_dir() {
    std::error_code ec;
    std::filesystem::path home = home_folder();
    if (!home.empty()) {
        std::filesystem::path dir = home / "Music" / "ZarvoFM_Recordings";
        std::filesystem::create_directories(dir, ec);
        if (!ec && std::filesystem::is_directory(dir, ec)) return dir;
    }
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
}

// spool_dir copies output_dir, which relies on the class declaring output_dir first. Both must be
// set before recover_spools runs.
AudioRecorder::AudioRecorder(int sample_rate_)
    : sample_rate(sample_rate_),
      output_dir(default_output_dir()),
      spool_dir(output_dir),
      slots_(std::make_unique<Slot[]>(kSlots)) {
    recover_spools();
}

AudioRecorder::~AudioRecorder() {
    if (is_recording.load()) stop();
    // Destroying a thread that is still joinable would end the program; after stop this call
    // returns at once.
    stop_writer();
}

void AudioRecorder::recover_spools() {
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    // The paths are collected first because finishing or discarding a spool changes the folder
    // being listed.
    for (std::filesystem::directory_iterator it(spool_dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (is_spool_name(it->path().filename().string())) found.push_back(it->path());
    }
    for (const std::filesystem::path& file : found) {
        std::optional<WavStreamWriter> spool;
        try {
            spool.emplace(WavStreamWriter::adopt(file, sample_rate, 2));
        } catch (const std::exception&) {
            continue;  // in use by another running instance, or unreadable: left for later
        }
        if (spool->data_bytes() == 0) {
            spool->discard();
            continue;
        }
        try {
            struct stat info {};
            // Stamped with the spool's modification time rather than the time of recovery; if stat
            // fails, the current time serves.
            const std::time_t when =
                ::stat(file.c_str(), &info) == 0 ? info.st_mtime : std::time(nullptr);
            const std::filesystem::path path =
                spool->finish(output_dir / ("recording_" + stamp(when) + "_recovered.wav"), true);
            std::cout << "Recovered an unfinished recording: " << path.string() << std::endl;
        } catch (const std::exception& e) {
            // The spool stays where it is for a later try.
            std::cout << "Error saving recording: " << e.what() << std::endl;
        }
    }
}

std::optional<std::filesystem::path> AudioRecorder::kept_take() const {
    if (!spool_) return std::nullopt;
    return spool_->spool_path();
}

bool AudioRecorder::start() {
    if (is_recording.load()) return true;
    stop_writer();
    take_error_.clear();
    if (spool_) {
        // A take whose save failed: closed, it is one more leftover for the recovery below.
        spool_.reset();
        recover_spools();
    }
    // The ring can be reset without a lock: the old writer is joined and is_recording is still
    // false, so neither side touches it.
    head_ = 0;
    tail_ = 0;
    captured_ = 0;
    dropped_ = 0;
    write_failed_ = false;
    write_error_.clear();
    try {
        spool_.emplace(spool_dir / kSpoolName, sample_rate, 2);
    } catch (const std::exception& e) {
        take_error_ = e.what();
        std::cout << "Error starting recording: " << e.what() << std::endl;
        return false;
    }
    writer_done_ = false;
    writer_ = std::thread([this] { writer_loop(); });
    // Set last, so no block is accepted before the spool, the empty ring and the writer are ready.
    is_recording = true;
    std::cout << "Recording started..." << std::endl;
    return true;
}

std::optional<std::filesystem::path> AudioRecorder::stop() {
    is_recording = false;
    // A hand-over that saw the flag still set finishes first; it takes microseconds.
    while (adders_.load() != 0) std::this_thread::yield();
    // Joined only after the hand-overs end; otherwise a block published after the writer's last
    // drain would never reach the spool.
    stop_writer();
    std::cout << "Recording stopped. " << captured_.load() << " chunks captured." << std::endl;
    if (const std::size_t lost = dropped_.load(); lost != 0)
        std::cout << "Recording lost " << lost << " chunks: the disk fell behind." << std::endl;
    return save_recording();
}

void AudioRecorder::add_samples(const float* samples, std::size_t frame_count) {
    if (!is_recording.load(std::memory_order_relaxed)) return;  // the common case
    // Announce first, then look at the flag again: either stop sees this count and waits, or the
    // second look sees the flag cleared and the block is left out.
    adders_.fetch_add(1);
    if (is_recording.load() && !write_failed_.load(std::memory_order_relaxed)) {
        const std::size_t total = frame_count * 2;
        // Rounds up: 512 frames are 1024 samples and take one slot, 513 frames are 1026 and take
        // two, the second holding 2 samples.
        const std::size_t slots_needed = (total + kSlotSamples - 1) / kSlotSamples;
        const std::size_t head = head_.load(std::memory_order_relaxed);
        // head_ and tail_ only count up within a take, so their difference is the slots in use.
        // With head 1030 and tail 10, 1020 are taken: a block of 4 slots fits, one of 5 is dropped
        // whole.
        if (head + slots_needed - tail_.load(std::memory_order_acquire) > kSlots) {
            ++dropped_;
        } else {
            for (std::size_t done = 0, i = 0; done < total; ++i) {
                Slot& slot = slots_[(head + i) % kSlots];
                slot.count = std::min(kSlotSamples, total - done);
                floats_to_pcm16(samples + done, slot.pcm.data(), slot.count);
                done += slot.count;
            }
            // The release pairs with the acquire in drain, so the writer sees the samples and
            // counts complete before it sees the new head.
            head_.store(head + slots_needed, std::memory_order_release);
            ++captured_;
        }
    }
    adders_.fetch_sub(1);
}

bool AudioRecorder::drain() {
    const std::size_t head = head_.load(std::memory_order_acquire);
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    // Each slot is given back as soon as it is appended. On a failure tail_ stays at the refused
    // slot and the error text waits for save_recording, which reads it after the join.
    for (; tail != head; ++tail) {
        const Slot& slot = slots_[tail % kSlots];
        try {
            if (spool_append)
                spool_append(*spool_, slot.pcm.data(), slot.count);
            else
                spool_->append(slot.pcm.data(), slot.count);
        } catch (const std::exception& e) {
            write_error_ = e.what();
            return false;
        }
        tail_.store(tail + 1, std::memory_order_release);
    }
    return true;
}

void AudioRecorder::writer_loop() {
    for (;;) {
        const bool last = writer_done_.load();  // read before draining: nothing comes after
        if (!drain()) {
            // The disk refuses: the take ends here with what was written. The slots are freed
            // so the audio thread keeps running until the take is stopped.
            write_failed_ = true;
            if (on_write_failure) on_write_failure();
            while (!writer_done_.load()) {
                // Unwritten slots are discarded here. write_failed_ turns later blocks away in
                // add_samples, where they count neither as captured nor as dropped.
                tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return;
        }
        if (last) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void AudioRecorder::stop_writer() {
    // Not joinable means never started or already joined, so repeated calls do nothing.
    if (!writer_.joinable()) return;
    writer_done_ = true;
    writer_.join();
}

std::optional<std::filesystem::path> AudioRecorder::save_recording() {
    take_error_ = write_error_;  // a take cut short is saved all the same, and says why
    try {
        if (!spool_ || spool_->data_bytes() == 0) {
            if (spool_) spool_->discard();
            spool_.reset();
            // Goes to the handler below, so a take whose first write failed is reported as an
            // error and not as an empty recording.
            if (!write_error_.empty()) throw std::runtime_error(write_error_);
            std::cout << "No audio to save." << std::endl;
            return std::nullopt;
        }
        // Renaming the spool needs no free space: a take the full disk cut short is kept.
        std::filesystem::path path = spool_->finish(output_dir / recording_file_name(), true);
        // Reached only when finish succeeded. If it throws, spool_ stays set, kept_take can name
        // the file, and another save_recording or the next start tries again.
        spool_.reset();
        if (!write_error_.empty())
            std::cout << "Recording ended early: " << write_error_ << std::endl;
        std::cout << "Saved recording to: " << path.string() << std::endl;
        return path;
    } catch (const std::exception& e) {
        take_error_ = e.what();
        std::cout << "Error saving recording: " << e.what() << std::endl;
        return std::nullopt;
    }
}

}  // namespace zarvo
