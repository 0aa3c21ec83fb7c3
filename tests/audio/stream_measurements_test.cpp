// Figures for the stream's design targets, not pass/fail tests: run by hand with
//   zarvo_audio_tests --gtest_also_run_disabled_tests --gtest_filter='StreamMeasurement.*'
// (SDL_AUDIODRIVER=dummy, disk, or a real device). They print what they measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "engine/tuning.h"

namespace zarvo {
namespace {

using Clock = std::chrono::steady_clock;
// 512 frames at 44100 Hz last about 11.61 ms. The last latency line adds this to the moment a
// block starts in the mixer, as an allowance for the device's own buffer.
constexpr double kDeviceBufferMs = 512.0 * 1000.0 / 44100.0;

// The costliest sound the dashboard can make (as in the synthesizer benchmark).
void make_heavy(PolyFMSynth& s) {
    // Member pointers let one loop apply settings of different kinds. Every value travels as a
    // double, so choices such as the algorithm or an LFO target are written as numbers too.
    const struct {
        VoiceField field;
        double value;
    } settings[] = {
        {&FMSynth::algorithm, 8},           {&FMSynth::osc1_wave_morph, 10.5},
        {&FMSynth::osc2_wave_morph, 7.5},   {&FMSynth::osc3_wave_morph, 4.5},
        {&FMSynth::osc1_fold, 0.6},         {&FMSynth::osc2_fold, 0.4},
        {&FMSynth::osc3_fold, 0.7},         {&FMSynth::lfo_target, OSC1_SHAPE},
        {&FMSynth::lfo_depth, 0.5},         {&FMSynth::lfo_shape, 6.5},
        {&FMSynth::lfo_frequency, 3.0},     {&FMSynth::lfo_quantize, 0.5},
        {&FMSynth::lfo2_target, FM_AMOUNT}, {&FMSynth::lfo2_depth, 0.6},
        {&FMSynth::lfo2_shape, 7.5},        {&FMSynth::lfo2_frequency, 5.0},
        {&FMSynth::lfo2_quantize, 0.3},     {&FMSynth::lfo3_target, OSC2_PAN},
        {&FMSynth::lfo3_depth, 0.5},        {&FMSynth::lfo3_frequency, 8.0},
        {&FMSynth::lfo3_tension, 0.5},      {&FMSynth::lfo3_loop_enabled, 1},
    };
    for (const auto& p : settings) s.update_all_voices(p.field, p.value);
    // Taken only after the loop, so update_all_voices runs without this mutex held, as it does in
    // the interface thread below. The guard then covers the direct writes to the voices and to the
    // delay until the function returns.
    std::lock_guard lock(s.mutex);
    for (auto& v : s.voices) {
        v.fm_amount = 2.0;
        v.feedback_amount = 0.7;
    }
    s.delay.mix = 0.4;
    s.delay.ping_pong = true;
}

// Paired by index with kFreqs: a C major chord over two octaves, one note for each of the
// synthesizer's six voices.
const char* const kKeys[] = {"z", "x", "c", "v", "b", "n"};
const double kFreqs[] = {130.81, 164.81, 196.0, 261.63, 329.63, 392.0};

TEST(StreamMeasurement, DISABLED_KeyToSoundLatency) {
    seed_engine_random(1);
    PolyFMSynth synth(44100, 6, false);
    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    stream.start(synth_block_source(synth), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<double> queued, started;
    // The pause grows from 30.000 ms at i = 0 to 40.967 ms at i = 11 and then repeats, so the keys
    // spread over nearly one whole 11.61 ms block.
    for (int i = 0; i < 100; ++i) {
        // Key events land at arbitrary moments of the block cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(30000 + 997 * (i % 12)));
        // Read before trigger_note, so any time spent waiting inside that call counts as latency.
        // The probe is armed afterwards but is handed this earlier moment.
        const Clock::time_point key = Clock::now();
        synth.trigger_note("z", 220.0);
        stream.arm_latency_probe(key);
        AudioStream::LatencyReading r;
        // Polls up to 500 times, sleeping at least 1 ms each time, so a note that never starts
        // costs about half a second. The assignment inside the condition leaves the last reading
        // in r even then.
        for (int w = 0; w < 500 && !(r = stream.latency_reading()).started; ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        synth.release_note("z");
        if (r.queued) queued.push_back(r.queued_ms);
        if (r.started) started.push_back(r.started_ms);
    }
    stream.stop();
    stream.close_device();
    // report divides by the size and reads front() and back(), so it needs at least one value. The
    // stream is already stopped and closed, because a failed ASSERT returns from the test at once.
    ASSERT_FALSE(started.empty());
    auto report = [](const char* what, std::vector<double> v, double extra) {
        std::sort(v.begin(), v.end());
        double mean = 0;
        for (double x : v) mean += x;
        // The 95th percentile below is the element at n * 95 / 100 of the sorted copy: index 95
        // for 100 values, index 0 for a single one, and always below n.
        mean /= static_cast<double>(v.size());
        std::printf("%-40s n=%zu min %.1f  mean %.1f  p95 %.1f  max %.1f ms\n", what, v.size(),
                    v.front() + extra, mean + extra, v[v.size() * 95 / 100] + extra,
                    v.back() + extra);
    };
    report("key -> block queued", queued, 0.0);
    report("key -> block started in the mixer", started, 0.0);
    report("key -> sound (+ one device buffer)", started, kDeviceBufferMs);
    std::printf("dry replays %llu, slot timeouts %llu\n",
                static_cast<unsigned long long>(stream.dry_replays.load()),
                static_cast<unsigned long long>(stream.slot_timeouts.load()));
}

// Six held heavy voices for ZARVO_MEASURE_SECONDS (default 60) while another thread keeps
// taking the synthesizer's lock the way the dashboard's display and handlers do.
TEST(StreamMeasurement, DISABLED_NoUnderrunWithSixHeavyVoices) {
    // Text that is not a number makes atoi return 0, which max raises to 1 second, as it does for
    // negative values.
    const char* env = std::getenv("ZARVO_MEASURE_SECONDS");
    const int seconds = env != nullptr ? std::max(1, std::atoi(env)) : 60;
    seed_engine_random(1);
    PolyFMSynth synth(44100, 6, false);
    make_heavy(synth);
    // Triggered before the stream starts and never released, so the load is there from the first
    // block.
    for (int i = 0; i < 6; ++i) synth.trigger_note(kKeys[i], kFreqs[i]);

    std::atomic<bool> busy{true};
    std::thread ui([&] {
        // Busy user-interface thread: every 40 ms a display read under the lock plus parameter
        // writes, and pure computation in between.
        volatile double sink = 0;
        for (int tick = 0; busy; ++tick) {
            // The deadline is set before the lock is requested, so time spent waiting for it
            // shortens the computation instead of stretching the 40 ms tick.
            const auto until = Clock::now() + std::chrono::milliseconds(40);
            {
                std::lock_guard lock(synth.mutex);
                for (const auto& v : synth.voices) sink = sink + v.osc1_wave_morph;
            }
            // Cycles from 0.600 to 0.609, so each tick writes a changed value while the fold stays
            // close to the heavy setting; tick 13 gives 0.603.
            synth.update_all_voices(&FMSynth::osc1_fold, 0.6 + 0.001 * (tick % 10));
            while (Clock::now() < until) sink = sink + 1.0;
        }
    });

    AudioStream stream;
    ASSERT_TRUE(stream.open_device());
    stream.start(synth_block_source(synth), nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stream.stop();
    stream.close_device();
    busy = false;
    // The thread uses synth and busy by reference, so it must end before they go out of scope.
    ui.join();
    std::printf(
        "%d s, six heavy voices: %llu blocks queued, %llu underruns (%llu dry-channel replays), "
        "%llu slot timeouts\n",
        seconds, static_cast<unsigned long long>(stream.blocks_queued.load()),
        static_cast<unsigned long long>(stream.underruns()),
        static_cast<unsigned long long>(stream.dry_replays.load()),
        static_cast<unsigned long long>(stream.slot_timeouts.load()));
}

// Resident memory of this process, kB.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    // The offset 6 skips "VmRSS:"; atol then passes over the blanks and stops at the unit. Where
    // the file cannot be opened the loop never runs and the result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A 20-minute take fed faster than real time (a block every 100 µs instead of 11.6 ms): the
// resident memory after 1 and after 20 minutes of audio.
TEST(StreamMeasurement, DISABLED_RecorderMemoryStaysFlat) {
    AudioRecorder recorder;
    std::vector<float> block(2 * 512);
    // Integer division gives 5167 blocks, so the 20 minutes are 103340 blocks and take at least
    // 10.3 s to feed.
    const long blocks_per_minute = 44100L * 60 / 512;
    recorder.start();
    long at_one_minute = 0;
    for (long b = 1; b <= 20 * blocks_per_minute; ++b) {
        // The phase runs on across blocks: block 1 ends at 2047 and block 2 begins at 2048.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(b * 1024 + i)));
        recorder.add_samples(block.data(), 512);
        if (b == blocks_per_minute) at_one_minute = resident_kb();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Read before stop(), so both figures describe a recorder that is still recording.
    const long at_twenty_minutes = resident_kb();
    const auto path = recorder.stop();
    std::printf(
        "recorder: resident %ld kB after 1 min of audio, %ld kB after 20 min; %zu blocks "
        "dropped; %s\n",
        at_one_minute, at_twenty_minutes, recorder.blocks_dropped(),
        path ? path->c_str() : "not saved");
    if (path) std::filesystem::remove(*path);
}

}  // namespace
}  // namespace zarvo
