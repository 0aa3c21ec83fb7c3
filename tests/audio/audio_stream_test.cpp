#include "audio/audio_stream.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_recorder.h"
#include "chain/poly_fm_synth.h"
#include "engine/flush_denormals.h"
#include "file_io/pcm16.h"
#include "support/allocation_counter.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

using std::chrono::milliseconds;
constexpr int kFrames = AudioStream::buffer_size;
constexpr int kSamples = 2 * kFrames;

std::vector<std::int16_t> read_pcm(const std::filesystem::path& path, std::size_t skip_bytes = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> pcm((bytes.size() - std::min(bytes.size(), skip_bytes)) / 2);
    std::memcpy(pcm.data(), bytes.data() + skip_bytes, pcm.size() * 2);
    return pcm;
}

std::vector<std::int16_t> to_pcm(std::vector<float> block) {
    std::vector<std::int16_t> pcm(block.size());
    floats_to_pcm16(block.data(), pcm.data(), block.size());
    return pcm;
}

// Where `expected` (a sequence of whole blocks) begins in the device's output, or −1. Blocks
// start on device-buffer boundaries, since every chunk is exactly one device buffer long.
long find_run(const std::vector<std::int16_t>& device, const std::vector<std::int16_t>& expected) {
    for (std::size_t at = 0; at + kSamples <= device.size(); at += kSamples)
        if (std::equal(expected.begin(), expected.begin() + kSamples, device.begin() + at))
            return static_cast<long>(at);
    return -1;
}

// Streams through SDL's disk driver, which writes exactly what was played to a raw file.
class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* d = std::getenv("SDL_AUDIODRIVER")) saved_driver_ = d;
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", device_file().c_str(), 1);
    }
    void TearDown() override { ::setenv("SDL_AUDIODRIVER", saved_driver_.c_str(), 1); }

    std::filesystem::path device_file() const { return folder_ / "device.raw"; }

    // Waits until the stream has queued `count` more blocks (or 5 s passed).
    static void wait_for_blocks(AudioStream& stream, std::uint64_t count) {
        const std::uint64_t target = stream.blocks_queued + count;
        for (int i = 0; i < 5000 && stream.blocks_queued < target; ++i)
            std::this_thread::sleep_for(milliseconds(1));
    }

    // A recorder whose takes go to a home folder of the test's own.
    AudioRecorder& recorder_in_own_home() {
        const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home_.path().c_str(), 1);
        recorder_ = std::make_unique<AudioRecorder>();
        ::setenv("HOME", saved_home.c_str(), 1);
        return *recorder_;
    }

    testing::TempFolder folder_;
    testing::TempFolder home_;
    std::unique_ptr<AudioRecorder> recorder_;
    std::string saved_driver_ = "dummy";
};

TEST_F(StreamTest, DevicePlaysTheSynthesizersBlocksGapFreeAndStopsPromptly) {
    PolyFMSynth synth(44100, 6, false), reference(44100, 6, false);
    synth.trigger_note("z", 220.0);
    reference.trigger_note("z", 220.0);
    std::atomic<int> rendered{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        synth.generate_samples(n, out);
        ++rendered;
    };

    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    {
        // A second stream cannot take the mixer (and its channel 0) over.
        AudioStream intruder;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(intruder.open_device());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Audio init error: the audio device is in use by another stream\n");
    }
    stream.start(source, nullptr);
    wait_for_blocks(stream, 40);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(stream.stop());
    const double stop_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count();
    EXPECT_LT(stop_ms, 500.0);  // loose: the thread polls every millisecond
    EXPECT_FALSE(stream.thread_running());
    ASSERT_TRUE(stream.close_device());

    const std::uint64_t queued = stream.blocks_queued;
    ASSERT_GE(queued, 40u);
    std::vector<std::int16_t> expected;
    for (int b = 0; b < rendered; ++b) {
        std::vector<std::int16_t> block = to_pcm(reference.generate_samples(kFrames));
        expected.insert(expected.end(), block.begin(), block.end());
    }

    const std::vector<std::int16_t> device = read_pcm(device_file());
    const long start = find_run(device, expected);
    ASSERT_GE(start, 0) << "the first block never reached the device";
    // Silence before the first block: the device's idle buffers and the silence chunk.
    for (long i = 0; i < start; ++i) ASSERT_EQ(device[i], 0) << "sample " << i;
    // Needs every block made in time; a machine too busy for that cannot show the gap-free run.
    if (stream.underruns() != 0)
        GTEST_SKIP() << "the machine was too busy to stream gap-free (" << stream.underruns()
                     << " underruns)";
    // Then block after block, each exactly as converted, with nothing between them. The last
    // block or two may still have been waiting when the device closed.
    std::size_t matched = 0;
    while (start + (matched + 1) * kSamples <= device.size() &&
           (matched + 1) * kSamples <= expected.size() &&
           std::equal(expected.begin() + matched * kSamples,
                      expected.begin() + (matched + 1) * kSamples,
                      device.begin() + start + matched * kSamples))
        ++matched;
    EXPECT_GE(matched + 2, queued);
    for (std::size_t i = start + matched * kSamples; i < device.size(); ++i)
        ASSERT_EQ(device[i], 0) << "after the last block, sample " << i;
}

// Waits until `done` holds, at most 10 s (a busy machine is slow, never wrong); returns done().
template <typename Done>
bool wait_until(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(milliseconds(1));
    return done();
}

TEST_F(StreamTest, ASilentSynthesizerRestsUntilATakeOrANoteAndTheDevicePlaysOnGapFree) {
    const ScopedFlushDenormals flush;
    PolyFMSynth synth(44100, 6, false), reference(44100, 6, false);
    std::atomic<int> rendered{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        synth.generate_samples(n, out);
        ++rendered;
    };
    AudioRecorder& recorder = recorder_in_own_home();

    AudioStream stream;
    stream.set_rest_watch(synth_rest_watch(synth));
    ASSERT_TRUE(stream.open_device());
    ::testing::internal::CaptureStdout();
    stream.start(source, &recorder);
    // Once the delay line has been written with silence all through, the stream rests: the
    // device replays silence by itself and nothing renders.
    ASSERT_TRUE(wait_until([&] { return stream.rested_blocks() >= 10; }));
    const int before = rendered;
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(rendered, before);

    // A take wants every block: the rest ends and the silence is recorded.
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(wait_until([&] { return rendered >= before + 20; }));
    std::optional<std::filesystem::path> take = recorder.stop();
    ASSERT_TRUE(take.has_value());
    const std::vector<std::int16_t> recorded = read_pcm(*take, 44);
    EXPECT_GE(recorded.size(), 15u * kSamples);
    EXPECT_TRUE(std::ranges::all_of(recorded, [](std::int16_t v) { return v == 0; }));

    // Resting again, a note wakes the stream: it sounds, and the device never ran dry.
    const std::uint64_t rests = stream.rested_blocks();
    ASSERT_TRUE(wait_until([&] { return stream.rested_blocks() >= rests + 10; }));
    synth.trigger_note("z", 220.0);
    const int at_note = rendered;
    ASSERT_TRUE(wait_until([&] { return rendered >= at_note + 10; }));
    stream.stop();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stream.close_device());

    reference.trigger_note("z", 220.0);
    const std::vector<std::int16_t> first = to_pcm(reference.generate_samples(kFrames));
    const std::vector<std::int16_t> device = read_pcm(device_file());
    const long start = find_run(device, first);
    ASSERT_GE(start, 0) << "the note never reached the device";
    for (long i = 0; i < start; ++i) ASSERT_EQ(device[i], 0) << "sample " << i;
    if (stream.underruns() != 0)
        GTEST_SKIP() << "the machine was too busy to stream gap-free (" << stream.underruns()
                     << " underruns)";
    // The note's blocks follow one another without a gap (of the ten or more made, the last one
    // to three were still on their way when the device closed), then silence.
    long matched = 1;
    for (long at = start + kSamples; at + kSamples <= static_cast<long>(device.size());
         at += kSamples, ++matched) {
        const std::vector<std::int16_t> next = to_pcm(reference.generate_samples(kFrames));
        if (!std::equal(next.begin(), next.end(), device.begin() + at)) break;
    }
    EXPECT_GE(matched, 6);
    for (std::size_t i = start + matched * kSamples; i < device.size(); ++i)
        ASSERT_EQ(device[i], 0) << "after the note's blocks, sample " << i;
}

TEST_F(StreamTest, BlocksAreCleanedForTheDeviceAndRecorderButShownRaw) {
    // Block k: a ramp with out-of-range and non-finite samples at fixed places.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto make_block = [&](int k) {
        std::vector<float> block(kSamples);
        for (int i = 0; i < kSamples; ++i)
            block[i] = static_cast<float>((k * 37 + i) % 200 - 100) / 90.0f;
        block[0] = nan;
        block[3] = inf;
        block[5] = -inf;
        block[6] = -3.0f;
        return block;
    };
    std::atomic<int> rendered{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        std::vector<float> block = make_block(rendered);
        std::copy(block.begin(), block.begin() + 2 * n, out);
        ++rendered;
    };

    AudioRecorder& recorder = recorder_in_own_home();
    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    ::testing::internal::CaptureStdout();
    stream.start(source, &recorder);
    wait_for_blocks(stream, 5);
    recorder.start();
    // One more than the ten wanted: the block in flight at the start may have passed the
    // recorder already and is counted only when it is queued.
    wait_for_blocks(stream, 11);
    std::optional<std::filesystem::path> take = recorder.stop();
    wait_for_blocks(stream, 5);
    stream.stop();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(take.has_value());

    // The displays see the last block as made: left channel, non-finite values included.
    std::vector<float> shown = stream.latest_master_buffer();
    std::vector<float> last = make_block(rendered - 1);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(std::isnan(shown[0]));
    for (int i = 1; i < kFrames; ++i) ASSERT_EQ(shown[i], last[2 * i]) << i;
    EXPECT_EQ(stream.current_peak_l.load(), 3.0);  // from the −3 at frame 3
    EXPECT_EQ(stream.current_peak_r.load(), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(stream.close_device());

    // The recording holds whole consecutive blocks, cleaned and clipped, exactly as the device
    // played them.
    const std::vector<std::int16_t> recorded = read_pcm(*take, 44);
    ASSERT_GE(recorded.size(), 10u * kSamples);
    ASSERT_EQ(recorded.size() % kSamples, 0u);
    const std::vector<std::int16_t> device = read_pcm(device_file());
    const long at = find_run(device, recorded);
    ASSERT_GE(at, 0);
    if (stream.underruns() == 0) {
        ASSERT_LE(at + recorded.size(), device.size());
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), device.begin() + at));
    }
    int first_k = -1;
    for (int k = 0; k < rendered && first_k < 0; ++k)
        if (to_pcm(make_block(k)) ==
            std::vector<std::int16_t>(recorded.begin(), recorded.begin() + kSamples))
            first_k = k;
    ASSERT_GE(first_k, 0);
    for (std::size_t b = 0; b < recorded.size() / kSamples; ++b) {
        std::vector<std::int16_t> block(recorded.begin() + b * kSamples,
                                        recorded.begin() + (b + 1) * kSamples);
        ASSERT_EQ(block, to_pcm(make_block(first_k + static_cast<int>(b)))) << "block " << b;
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[3], 32767);
        EXPECT_EQ(block[5], -32767);
        EXPECT_EQ(block[6], -32767);
    }
}

TEST_F(StreamTest, RenderErrorsAreReportedAndRetried) {
    std::atomic<int> calls{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        if (++calls <= 2) throw std::runtime_error("voice exploded");
        std::fill(out, out + 2 * n, 0.25f);
    };
    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    ::testing::internal::CaptureStdout();
    const auto before = std::chrono::steady_clock::now();
    stream.start(source, nullptr);
    wait_for_blocks(stream, 3);
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count();
    stream.stop();
    const std::string console = ::testing::internal::GetCapturedStdout();
    stream.close_device();

    EXPECT_EQ(console, "Audio Error: voice exploded\nAudio Error: voice exploded\n");
    EXPECT_GE(elapsed_ms, 190.0);  // two pauses of 0.1 s before the first good block
    EXPECT_GE(stream.blocks_queued, 3u);
    EXPECT_GE(stream.dry_replays, 1u);   // the silence chunk ran out during the pauses
    EXPECT_GE(stream.underruns(), 10u);  // 0.2 s of silence is 17 device buffers
}

TEST_F(StreamTest, AStuckSlotIsOverwrittenAfter200MsAndStreamingGoesOn) {
    std::atomic<int> calls{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        ++calls;
        std::fill(out, out + 2 * n, 0.0f);
    };
    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    stream.start(source, nullptr);
    wait_for_blocks(stream, 3);
    Mix_Pause(0);  // the playing chunk never ends, so the waiting one never starts
    // Timed from the pause on: a busy machine makes the waits longer, never shorter, so only
    // lower bounds on the time are checked.
    const int calls_at_pause = calls;
    std::chrono::steady_clock::time_point first_timeout{};
    for (int i = 0; i < 5000 && stream.slot_timeouts < 2; ++i) {
        std::this_thread::sleep_for(milliseconds(1));
        if (stream.slot_timeouts >= 1 && first_timeout.time_since_epoch().count() == 0)
            first_timeout = std::chrono::steady_clock::now();
    }
    // The wait under way at the pause began before it; the next one waits its whole 200 ms.
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_timeout)
            .count();
    const std::uint64_t timeouts = stream.slot_timeouts;
    const int calls_while_paused = calls - calls_at_pause;
    Mix_Resume(0);
    const std::uint64_t queued = stream.blocks_queued;
    wait_for_blocks(stream, 10);
    stream.stop();
    stream.close_device();

    ASSERT_GE(timeouts, 2u);
    EXPECT_GE(elapsed_ms, 195.0);  // a timeout gives up after 200 ms (polled here every 1 ms)
    EXPECT_LE(calls_while_paused, static_cast<int>(timeouts) + 2);  // a block per timeout
    EXPECT_GE(stream.blocks_queued, queued + 10);                   // and streaming goes on
}

TEST_F(StreamTest, ABlockMadeTooLateCountsTheSilenceItLeft) {
    std::atomic<int> calls{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        // The tenth block takes 120 ms, about ten device buffers: the channel runs dry.
        if (++calls == 10) std::this_thread::sleep_for(milliseconds(120));
        std::fill(out, out + 2 * n, 0.1f);
    };
    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    stream.start(source, nullptr);
    wait_for_blocks(stream, 20);
    stream.stop();
    ::testing::internal::CaptureStdout();
    stream.close_device();
    const std::string console = ::testing::internal::GetCapturedStdout();

    // At least the buffers the stall left beyond the two blocks in hand (a busy machine only
    // adds to them).
    EXPECT_GE(stream.underruns(), 5u);
    EXPECT_EQ(console, "Audio underruns: " + std::to_string(stream.underruns()) +
                           " blocks played that the synthesizer had not made in time\n");
}

TEST_F(StreamTest, DestroyingTheStreamWaitsForABlockThatMissedTheQuitWait) {
    std::atomic<bool> entered{false}, finished{false};
    AudioStream::BlockSource source = [&](int n, float* out) {
        entered = true;
        std::this_thread::sleep_for(milliseconds(900));
        std::fill(out, out + 2 * n, 0.0f);
        finished = true;
    };
    auto stream = std::make_unique<AudioStream>();
    ASSERT_TRUE(stream->open_device());
    stream->start(source, nullptr);
    while (!entered) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_FALSE(stream->stop(milliseconds(50)));
    EXPECT_FALSE(stream->close_device());  // the mixer stays open while the thread may use it
    stream.reset();
    EXPECT_TRUE(finished);
}

// A product of two small numbers that is subnormal unless the thread flushes such results.
float tiny_product() {
    volatile float a = 1e-30f, b = 1e-10f;
    return a * b;
}

TEST_F(StreamTest, TheStreamThreadFlushesSubnormalsToZero) {
    ASSERT_NE(tiny_product(), 0.0f);  // this thread keeps them
    std::atomic<int> calls{0};
    std::atomic<bool> flushed{false};
    AudioStream::BlockSource source = [&](int n, float* out) {
        if (++calls == 1) flushed = tiny_product() == 0.0f;
        std::fill(out, out + 2 * n, 0.0f);
    };
    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    stream.start(source, nullptr);
    wait_for_blocks(stream, 2);
    stream.stop();
    stream.close_device();
    EXPECT_TRUE(flushed);
    {
        const ScopedFlushDenormals flush;
        EXPECT_EQ(tiny_product(), 0.0f);
    }
    EXPECT_NE(tiny_product(), 0.0f);  // and the mode comes back
}

// The live stream renders inside the device's callback: what it plays is what the source made,
// buffer after buffer, and the recorder and displays get 512-frame windows of it.
TEST_F(StreamTest, LiveStreamPlaysWhatTheSynthesizerRendersAndRecordsIt) {
    for (int buffer : {128, 512}) {
        PolyFMSynth synth(44100, 6, false), reference(44100, 6, false);
        for (auto* s : {&synth, &reference}) {
            s->trigger_note("z", 220.0);
            s->trigger_note("x", 330.0);
        }
        std::atomic<long> frames{0};
        AudioStream::BlockSource source = [&](int n, float* out) {
            synth.render(n, out);
            frames += n;
        };
        testing::TempFolder home;
        const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home.path().c_str(), 1);
        AudioRecorder recorder;
        ::setenv("HOME", saved_home.c_str(), 1);

        AudioStream stream(buffer);
        ASSERT_EQ(stream.live_buffer(), buffer);
        ASSERT_TRUE(stream.open_device());
        ::testing::internal::CaptureStdout();
        stream.start(source, &recorder);
        for (int i = 0; i < 5000 && frames < 10 * kFrames; ++i)
            std::this_thread::sleep_for(milliseconds(1));
        recorder.start();
        const long at_start = frames;
        for (int i = 0; i < 5000 && frames < at_start + 12 * kFrames; ++i)
            std::this_thread::sleep_for(milliseconds(1));
        std::optional<std::filesystem::path> take = recorder.stop();
        EXPECT_TRUE(stream.stop());
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(stream.latest_master_buffer().size(), static_cast<std::size_t>(kFrames));
        ASSERT_TRUE(stream.close_device());
        ASSERT_TRUE(take.has_value());

        const long rendered = frames;
        std::vector<std::int16_t> expected =
            to_pcm(reference.generate_samples(static_cast<int>(rendered)));
        // The device file: silence until the hook was in place, then every buffer as rendered.
        const std::vector<std::int16_t> device = read_pcm(device_file());
        const auto first_sound =
            std::find_if(device.begin(), device.end(), [](std::int16_t x) { return x != 0; });
        const auto first_expected =
            std::find_if(expected.begin(), expected.end(), [](std::int16_t x) { return x != 0; });
        ASSERT_NE(first_sound, device.end()) << buffer;
        ASSERT_NE(first_expected, expected.end());
        const long offset = (first_sound - device.begin()) - (first_expected - expected.begin());
        ASSERT_GE(offset, 0) << buffer;
        ASSERT_EQ(offset % (2 * buffer), 0) << "buffers start on device-buffer boundaries";
        const std::size_t compared = std::min(expected.size(), device.size() - offset);
        EXPECT_GE(compared, 20u * kFrames);
        EXPECT_TRUE(
            std::equal(expected.begin(), expected.begin() + compared, device.begin() + offset))
            << buffer;

        // The take: whole 512-frame windows, exactly as played.
        const std::vector<std::int16_t> recorded = read_pcm(*take, 44);
        ASSERT_GE(recorded.size(), 10u * kSamples) << buffer;
        ASSERT_EQ(recorded.size() % kSamples, 0u);
        const auto in_expected =
            std::search(expected.begin(), expected.end(), recorded.begin(), recorded.end());
        ASSERT_NE(in_expected, expected.end()) << buffer;
        EXPECT_EQ((in_expected - expected.begin()) % kSamples, 0) << "windows on block edges";
    }
}

TEST_F(StreamTest, LiveStreamCountsTheBuffersItWouldHaveBeenLateFor) {
    std::atomic<int> calls{0};
    AudioStream::BlockSource slow = [&](int n, float* out) {
        std::fill(out, out + 2 * n, 0.0f);
        // 64 frames last 1.45 ms: a 4 ms render misses every deadline.
        if (++calls > 3) std::this_thread::sleep_for(milliseconds(4));
    };
    AudioStream stream(64);
    ASSERT_TRUE(stream.open_device());
    stream.start(slow, nullptr);
    for (int i = 0; i < 5000 && calls < 20; ++i) std::this_thread::sleep_for(milliseconds(1));
    stream.stop();
    const std::uint64_t late = stream.underruns();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(stream.close_device());
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_GE(late, static_cast<std::uint64_t>(calls - 4));
    EXPECT_NE(said.find("Audio underruns: "), std::string::npos);
}

TEST_F(StreamTest, LiveCallbackAllocatesNothing) {
    if (!test::allocation_counter_available()) GTEST_SKIP() << "no allocation counter here";
    PolyFMSynth synth(44100, 6, false);
    synth.set_arpeggiator_enabled(true);
    synth.arpeggiator.rate_hz = 30.0;
    for (const char* key : {"z", "x", "c"}) synth.trigger_note(key, 200.0);
    std::atomic<long> frames{0};
    AudioStream::BlockSource source = [&](int n, float* out) {
        synth.render(n, out);
        frames += n;
    };
    // (No recorder here: its writer thread allocates as it appends to the file; the hand-over
    // from the callback is a copy into its preallocated ring.)
    AudioStream stream(128);
    ASSERT_TRUE(stream.open_device());
    ::testing::internal::CaptureStdout();
    stream.start(source, nullptr);
    for (int i = 0; i < 5000 && frames < 4 * kFrames; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    test::start_counting_allocations();
    const long before = frames;
    for (int i = 0; i < 5000 && frames < before + 40 * kFrames; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    const long counted = test::stop_counting_allocations();
    stream.stop();
    ::testing::internal::GetCapturedStdout();
    stream.close_device();
    EXPECT_GE(frames - before, 40 * kFrames);
    EXPECT_EQ(counted, 0);
}

TEST(StreamWithoutDevice, StaysSilentAndWorking) {
    const std::string saved = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    ::setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    AudioStream stream;
    std::atomic<int> calls{0};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(stream.open_device());
    stream.start([&](int, float*) { ++calls; }, nullptr);
    EXPECT_TRUE(stream.stop());
    const std::string console = ::testing::internal::GetCapturedStdout();
    ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);

    EXPECT_EQ(console.rfind("Audio init error: ", 0), 0u) << console;
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stream.latest_master_buffer(), std::vector<float>(100, 0.0f));
    EXPECT_EQ(stream.current_peak_l, 0.0);
    EXPECT_TRUE(stream.close_device());
}

}  // namespace
}  // namespace zarvo
