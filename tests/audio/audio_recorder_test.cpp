/*
 * Tests the recorder from outside: blocks go in through add_samples, and the checks read back the
 * saved WAV samples, the console text and the files left in the folder. The fixture redirects HOME
 * before a test builds its recorder, so the default folder is a temporary one. The basic run is
 * start, add_samples, stop. The failure tests change the public folders or the append hook after
 * construction, so that one chosen step fails. Blocks of one constant value make lost, repeated or
 * torn audio show up in the file.
 */
#include "audio/audio_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "file_io/wav_stream_writer.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

// Frames per block: 1024 stereo samples, or 2048 bytes once stored as 16-bit.
constexpr std::size_t kFrames = 512;

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples after the 44-byte header.
std::vector<std::int16_t> wav_samples(const std::filesystem::path& path) {
    // A file that cannot be opened reads as no bytes and so gives no samples, which the size
    // checks then catch.
    std::vector<unsigned char> bytes = read_bytes(path);
    std::vector<std::int16_t> samples;
    // Joins each pair of bytes low byte first, as WAV stores them. The bound i + 1 leaves out an
    // odd last byte instead of reading past the end.
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

// Two values per frame, left and right interleaved, both the same.
std::vector<float> constant_block(float value) {
    return std::vector<float>(kFrames * 2, value);
}

// Points HOME at a temporary folder for the test's life, so the default folder lands there.
class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // getenv's pointer may not survive the setenv below, so the old value is copied first. If
        // HOME was unset, the copy stays empty and TearDown sets HOME to an empty string.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        ::setenv("HOME", home_.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("HOME", saved_home_.c_str(), 1); }

    testing::TempFolder home_;
    std::string saved_home_;
};

TEST_F(RecorderTest, RecordsBlocksToATimeStampedWavInTheDefaultFolder) {
    AudioRecorder recorder;
    const std::filesystem::path folder = home_.path() / "Music" / "ZarvoFM_Recordings";
    EXPECT_EQ(recorder.output_dir, folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    std::vector<float> ignored = constant_block(0.9f);
    recorder.add_samples(ignored.data(), kFrames);  // not recording yet: dropped

    ::testing::internal::CaptureStdout();
    recorder.start();
    std::vector<float> a = constant_block(0.5f), b = constant_block(-1.0f);
    // Only the right sample of the first frame differs, which shows that the channels keep their
    // order and that a value just under 1 is not rounded up.
    a[1] = 0.99999f;
    recorder.add_samples(a.data(), kFrames);
    recorder.add_samples(b.data(), kFrames);
    std::optional<std::filesystem::path> path = recorder.stop();
    recorder.add_samples(a.data(), kFrames);  // after stop: dropped
    const std::string console = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), folder);
    EXPECT_TRUE(
        std::regex_match(path->filename().string(), std::regex(R"(recording_\d{8}_\d{6}\.wav)")));
    EXPECT_EQ(console,
              "Recording started...\nRecording stopped. 2 chunks captured.\n"
              "Saved recording to: " +
                  path->string() + "\n");

    std::vector<std::int16_t> samples = wav_samples(*path);
    // Two blocks of 512 frames with two channels make 2048 samples; the blocks offered before
    // start and after stop would add to that.
    ASSERT_EQ(samples.size(), 2 * kFrames * 2);
    // Floats are scaled by 32767 and cut toward zero: 0.5 gives 16383.5, stored as 16383, and
    // 0.99999 gives 32766.67, stored as 32766.
    EXPECT_EQ(samples[0], 16383);
    EXPECT_EQ(samples[1], 32766);
    EXPECT_EQ(samples[2], 16383);
    // Index 1024 is the first sample of the second block.
    EXPECT_EQ(samples[kFrames * 2], -32767);
    EXPECT_EQ(samples.back(), -32767);
}

TEST_F(RecorderTest, FileNameCarriesTheLocalTime) {
    AudioRecorder recorder;
    std::vector<float> block = constant_block(0.0f);
    recorder.start();
    recorder.add_samples(block.data(), kFrames);
    // The name is expected to carry the second in which stop() ran. Reading the clock on both
    // sides of the call brackets that second.
    const std::time_t before = std::time(nullptr);
    std::optional<std::filesystem::path> path = recorder.stop();
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(path.has_value());

    bool matched = false;
    // Tries each second in the bracket, since the clock may tick during stop().
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        ::localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, "recording_%Y%m%d_%H%M%S.wav", &local);
        matched = matched || path->filename() == name;
    }
    EXPECT_TRUE(matched) << path->filename();
    // A recording of silence is a valid file of zeros, 4 bytes per frame.
    EXPECT_EQ(std::filesystem::file_size(*path), 44 + kFrames * 4);
}

TEST_F(RecorderTest, SameSecondRecordingsAreAllKept) {
    AudioRecorder recorder;
    std::vector<std::filesystem::path> paths;
    // The three levels after scaling and cutting: 0.1 × 32767 = 3276.7, 0.2 gives 6553.4 and 0.3
    // gives 9830.1.
    const std::int16_t stored[] = {3276, 6553, 9830};
    for (float value : {0.1f, 0.2f, 0.3f}) {
        std::vector<float> block = constant_block(value);
        recorder.start();
        recorder.add_samples(block.data(), kFrames);
        // value() throws when nothing was saved, so a failed take ends the test here.
        paths.push_back(recorder.stop().value());
    }
    // Three takes stopped within a second or two: distinct files, each with its own audio.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(paths[i], paths[j]);
        EXPECT_EQ(wav_samples(paths[i]).at(0), stored[i]);
    }
    // Where two share a second, the later is named with "_2" (then "_3") before ".wav".
    const std::string first = paths[0].stem().string();
    // The stamp has a fixed length, so the prefix matches only when both takes share the second.
    // Otherwise the later take has a stamp of its own and no suffix is expected.
    if (paths[1].stem().string().starts_with(first)) {
        EXPECT_EQ(paths[1].filename(), first + "_2.wav");
    }
    if (paths[2].stem().string().starts_with(first)) {
        EXPECT_EQ(paths[2].filename(), first + "_3.wav");
    }
}

TEST_F(RecorderTest, NothingCapturedWritesNoFile) {
    AudioRecorder recorder;
    ::testing::internal::CaptureStdout();
    recorder.start();
    EXPECT_FALSE(recorder.stop().has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Recording started...\nRecording stopped. 0 chunks captured.\nNo audio to save.\n");
    // An empty take must also remove its own working file, not just skip the final one.
    EXPECT_TRUE(std::filesystem::is_empty(recorder.output_dir));
}

TEST_F(RecorderTest, FailedWriteKeepsTheBlocksForAnotherTry) {
    AudioRecorder recorder;
    const std::filesystem::path good = recorder.output_dir;
    // Set after construction, so nothing creates this folder: capturing still works and only the
    // final save fails.
    recorder.output_dir = home_.path() / "removed";
    std::vector<float> block = constant_block(0.25f);
    recorder.start();
    recorder.add_samples(block.data(), kFrames);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(recorder.stop().has_value());
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Only the start of the file name is compared, because the time stamp after it varies.
    EXPECT_NE(console.find("\nError saving recording: cannot write " +
                           (home_.path() / "removed" / "recording_").string()),
              std::string::npos)
        << console;
    // The failed save must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "removed"));

    recorder.output_dir = good;
    // Saves the same take again without a new start; all 1024 samples must still be there.
    std::optional<std::filesystem::path> path = recorder.save_recording();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(wav_samples(*path).size(), kFrames * 2);
}

// A take whose save failed is never dropped: the next REC recovers it first, as a take cut
// short by a crash is.
TEST_F(RecorderTest, ATakeThatCouldNotBeSavedIsRecoveredAtTheNextStart) {
    AudioRecorder recorder;
    const std::filesystem::path good = recorder.output_dir;
    recorder.output_dir = home_.path() / "removed";
    std::vector<float> block = constant_block(0.25f);
    recorder.start();
    recorder.add_samples(block.data(), kFrames);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(recorder.stop().has_value());
    ::testing::internal::GetCapturedStdout();
    // After the failed save the audio lives on in this file, and the path is kept to check later
    // that the recovery removes it.
    const std::optional<std::filesystem::path> kept = recorder.kept_take();
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(std::filesystem::exists(*kept));
    EXPECT_NE(recorder.take_error().find("cannot write"), std::string::npos);

    recorder.output_dir = good;
    ::testing::internal::CaptureStdout();
    // With a usable folder again, start() first saves the old take and then begins a new one.
    ASSERT_TRUE(recorder.start());
    const std::string console = ::testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        console, m,
        std::regex(
            R"(Recovered an unfinished recording: (.*recording_\d{8}_\d{6}_recovered\.wav)\n)")))
        << console;
    EXPECT_EQ(std::filesystem::path(m[1].str()).parent_path(), good);
    // 0.25 × 32767 = 8191.75, stored as 8191.
    EXPECT_EQ(wav_samples(m[1].str()), std::vector<std::int16_t>(kFrames * 2, 8191));
    EXPECT_FALSE(std::filesystem::exists(*kept));
    EXPECT_TRUE(recorder.take_error().empty());
    // Ends the new take, which captured nothing.
    recorder.stop();
}

// A disk that refuses a write in the middle of a take (full, here a failing sink in the writer)
// ends the take at once: the writer says so, later blocks are dropped, and stopping saves what
// reached the disk, naming why the take ended.
TEST_F(RecorderTest, ADiskThatRefusesAWriteEndsTheTakeAndKeepsWhatWasWritten) {
    AudioRecorder recorder;
    // Atomic because the callback can run on the recorder's writer thread while the test polls the
    // count.
    std::atomic<int> failures{0};
    recorder.on_write_failure = [&] { ++failures; };
    const std::string refusal = "cannot write the spool: No space left on device";
    recorder.spool_append = [&](WavStreamWriter& spool, const std::int16_t* pcm, std::size_t n) {
        // Two blocks are 2 × 512 × 4 = 4096 bytes, so the third append throws before it writes
        // anything.
        if (spool.data_bytes() >= 2 * kFrames * 4) throw std::runtime_error(refusal);
        spool.append(pcm, n);
    };
    std::vector<float> block = constant_block(0.5f);
    ASSERT_TRUE(recorder.start());
    for (int b = 0; b < 5; ++b) recorder.add_samples(block.data(), kFrames);
    // The failure arrives asynchronously, so this waits for it, with a limit of 5000 polls.
    for (int i = 0; i < 5000 && failures.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Exactly one report, although more blocks were queued behind the refused one.
    ASSERT_EQ(failures.load(), 1);
    EXPECT_TRUE(recorder.is_recording.load());  // until the dashboard stops it
    recorder.add_samples(block.data(), kFrames);

    ::testing::internal::CaptureStdout();
    const std::optional<std::filesystem::path> path = recorder.stop();
    const std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(path.has_value()) << console;
    // The count covers the five blocks handed over, though only two reached the file. The sixth
    // came after the failure and is not counted.
    EXPECT_EQ(console, "Recording stopped. 5 chunks captured.\nRecording ended early: " + refusal +
                           "\nSaved recording to: " + path->string() + "\n");
    EXPECT_EQ(wav_samples(*path), std::vector<std::int16_t>(2 * kFrames * 2, 16383));
    // The reason stays readable even though the save itself succeeded.
    EXPECT_EQ(recorder.take_error(), refusal);
    EXPECT_FALSE(recorder.kept_take().has_value());
    // Names starting with a dot are working files; none may remain once the take is saved.
    for (const auto& e : std::filesystem::directory_iterator(recorder.output_dir))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// A REC that cannot make its spool (the folder is gone) starts nothing and leaves no file.
TEST_F(RecorderTest, AStartThatCannotMakeTheSpoolSaysWhy) {
    AudioRecorder recorder;
    // Changed after construction, so the folder does not exist when start() needs it.
    recorder.spool_dir = home_.path() / "gone";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(recorder.start());
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(recorder.is_recording.load());
    EXPECT_EQ(recorder.take_error(), "cannot create a file in " + (home_.path() / "gone").string() +
                                         ": No such file or directory");
    EXPECT_EQ(console, "Error starting recording: " + recorder.take_error() + "\n");
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "gone"));
}

TEST_F(RecorderTest, FallsBackToTheWorkingDirectoryWhenTheFolderCannotBeMade) {
    // HOME is a plain file, so HOME/Music cannot be created.
    const std::filesystem::path file = home_.path() / "not_a_folder";
    // The temporary stream closes at the end of this statement, so the file exists before HOME
    // points at it.
    std::ofstream(file) << "x";
    ::setenv("HOME", file.c_str(), 1);
    AudioRecorder recorder;
    EXPECT_EQ(recorder.output_dir, std::filesystem::current_path());
}

TEST_F(RecorderTest, StopWhileTheAudioThreadAddsKeepsWholeConsecutiveBlocks) {
    AudioRecorder recorder;
    std::atomic<bool> running{true};
    std::thread audio([&] {
        // Block k holds k / 16384 everywhere, which the file stores as 2k − 1: the file tells
        // which blocks it got.
        std::vector<float> block(kFrames * 2);
        // k runs from 1 to 16000 and then starts again at 1, which keeps the level below full
        // scale. Stored, k = 3 becomes 3 / 16384 × 32767 = 5.9998, cut to 5, which is 2k − 1.
        for (int k = 1; running; k = k % 16000 + 1) {
            std::fill(block.begin(), block.end(), static_cast<float>(k) / 16384.0f);
            recorder.add_samples(block.data(), kFrames);
            // Far faster than the 11.6 ms of a real block, but not faster than a disk.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ::testing::internal::CaptureStdout();
    // The audio thread is already adding blocks, so the first one captured may hold any k.
    recorder.start();
    // Some blocks in, however busy the machine.
    for (int i = 0; i < 5000 && recorder.blocks_captured() < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::optional<std::filesystem::path> path = recorder.stop();
    const std::string console = ::testing::internal::GetCapturedStdout();
    // The thread must be stopped and joined before the first ASSERT: a fatal assertion returns
    // from the test, and destroying a joinable std::thread terminates the program.
    running = false;
    audio.join();

    ASSERT_TRUE(path.has_value()) << console;
    std::vector<std::int16_t> samples = wav_samples(*path);
    ASSERT_FALSE(samples.empty());
    // A remainder would mean that a block was cut in two.
    ASSERT_EQ(samples.size() % (kFrames * 2), 0u);
    const std::size_t blocks = samples.size() / (kFrames * 2);
    // The reported count must agree with the blocks actually found in the file.
    EXPECT_NE(console.find("Recording stopped. " + std::to_string(blocks) + " chunks captured."),
              std::string::npos)
        << console;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::int16_t* first = samples.data() + b * kFrames * 2;
        for (std::size_t i = 1; i < kFrames * 2; ++i)
            ASSERT_EQ(first[i], first[0]) << "block " << b;
        if (b > 0) {
            // first[-1] is the last sample of the block before, and 2k − 1 turns back into k. A
            // stored 31999 gives k = 16000, so the next block must hold k = 1, stored as 1.
            const int previous_k = (first[-1] + 1) / 2;
            ASSERT_EQ(first[0], 2 * (previous_k % 16000 + 1) - 1) << "block " << b;
        }
    }
}

TEST_F(RecorderTest, TheTakeIsOnDiskWhileItRunsAndRecoveredAfterACrash) {
    const std::filesystem::path folder = AudioRecorder::default_output_dir();
    // Size of the working file of a running take, or 0 when there is none. It is found by prefix
    // because the rest of its name is not fixed here.
    auto spool_size = [&]() -> std::uintmax_t {
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().starts_with(".recording.wav.")) return e.file_size();
        return 0;
    };
    std::vector<float> block = constant_block(0.5f);
    {
        AudioRecorder recorder;
        recorder.start();
        for (int b = 0; b < 40; ++b) recorder.add_samples(block.data(), kFrames);
        // Blocks reach the disk a little after add_samples returns, so this polls for 44 + 40 ×
        // 2048 = 81964 bytes before the exact check.
        for (int i = 0; i < 2000 && spool_size() < 44 + 40 * kFrames * 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(spool_size(), 44 + 40 * kFrames * 4);
        recorder.stop();
    }
    EXPECT_EQ(spool_size(), 0u);  // finished and moved into place

    // A spool the program left behind when it died becomes a recovered take at the next start.
    {
        // Leaving the scope without finishing the file stands in for the crash: the working file
        // stays behind under its dotted name.
        WavStreamWriter left(folder / "recording.wav", 44100, 2);
        const std::vector<std::int16_t> pcm(3 * kFrames * 2, 1234);
        left.append(pcm.data(), pcm.size());
    }
    ::testing::internal::CaptureStdout();
    // Construction alone recovers the take; start() is not called.
    AudioRecorder next;
    const std::string console = ::testing::internal::GetCapturedStdout();
    const std::regex line(
        R"(Recovered an unfinished recording: (.*recording_\d{8}_\d{6}_recovered\.wav)\n)");
    std::smatch m;
    // regex_match must cover the whole output, so the recovery line has to be the only thing
    // printed.
    ASSERT_TRUE(std::regex_match(console, m, line)) << console;
    EXPECT_EQ(wav_samples(m[1].str()), std::vector<std::int16_t>(3 * kFrames * 2, 1234));
    // The leftover is gone, so a later run cannot recover it a second time.
    EXPECT_EQ(spool_size(), 0u);
}

}  // namespace
}  // namespace zarvo
