#include "audio/audio_recorder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "audio/wav_file.h"

namespace zarvo {
namespace {

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return {};
}

// "recording_YYYYMMDD_HHMMSS.wav" for the local time now.
std::string recording_file_name() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return std::string("recording_") + stamp + ".wav";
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

AudioRecorder::AudioRecorder(int sample_rate)
    : sample_rate(sample_rate), output_dir(default_output_dir()) {}

void AudioRecorder::start() {
    {
        std::lock_guard lock(mutex);
        frames.clear();
        is_recording = true;
    }
    std::cout << "Recording started..." << std::endl;
}

std::optional<std::filesystem::path> AudioRecorder::stop() {
    std::size_t blocks;
    {
        std::lock_guard lock(mutex);
        is_recording = false;
        blocks = frames.block_count();
    }
    std::cout << "Recording stopped. " << blocks << " chunks captured." << std::endl;
    return save_recording();
}

void AudioRecorder::add_samples(const float* samples, std::size_t frame_count) {
    if (!is_recording.load(std::memory_order_relaxed)) return;  // the common case: no lock
    std::lock_guard lock(mutex);
    if (is_recording) frames.append(samples, frame_count * 2);
}

std::optional<std::filesystem::path> AudioRecorder::save_recording() {
    try {
        std::vector<std::int16_t> pcm;
        bool empty;
        {
            std::lock_guard lock(mutex);
            empty = frames.empty();
            if (!empty) pcm = frames.to_pcm16();
        }
        if (empty) {
            std::cout << "No audio to save." << std::endl;
            return std::nullopt;
        }
        std::filesystem::path path =
            write_new_wav_pcm16(output_dir / recording_file_name(), pcm, sample_rate, 2);
        std::cout << "Saved recording to: " << path.string() << std::endl;
        return path;
    } catch (const std::exception& e) {
        std::cout << "Error saving recording: " << e.what() << std::endl;
        return std::nullopt;
    }
}

}  // namespace zarvo
