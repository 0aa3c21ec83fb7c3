// Key-to-sound latency, underruns with six heavy voices, and the recorder's memory over a long
// take.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "heavy_sound.h"
#include "latency_probe.h"
#include "measurements.h"
#include "midi/live_synth_renderer.h"
#include "midi/midi_event_queue.h"
#include "midi/midi_player.h"

namespace zarvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of this process, kB.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void print_stream_counters(const AudioStream& stream) {
    std::printf(
        "%llu blocks queued, %llu underruns (%llu dry-channel replays), %llu slot "
        "timeouts\n",
        static_cast<unsigned long long>(stream.blocks_queued.load()),
        static_cast<unsigned long long>(stream.underruns()),
        static_cast<unsigned long long>(stream.dry_replays.load()),
        static_cast<unsigned long long>(stream.slot_timeouts.load()));
}

}  // namespace

int measure_key_latency(int live_buffer) {
    seed_engine_random(1);
    PolyFMSynth synth(44100, 6, false);
    LatencyProbe probe;
    AudioStream stream(live_buffer);
    if (!stream.open_device()) return 1;
    probe.attach_to_mixer();
    // The live stream renders in the callback, where a key struck on another thread sounds
    // from the next buffer's first frame. The queued stream rests on silence as the program's.
    AudioStream::BlockSource source =
        live_buffer > 0
            ? AudioStream::BlockSource([&synth](int n, float* out) { synth.render(n, out); })
            : synth_block_source(synth);
    if (live_buffer == 0) stream.set_rest_watch(synth_rest_watch(synth));
    stream.start(probe.wrap(std::move(source)), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // One pass of 100 keys; from_rest: 30, each struck while the stream rests (a dry sound
    // whose key is killed, so the instrument rests again once the filter's memories have died
    // away, a second or two).
    auto run = [&](bool from_rest) {
        std::vector<double> queued, started;
        for (int i = 0; i < (from_rest ? 30 : 100); ++i) {
            if (from_rest) {
                const std::uint64_t rests = stream.rested_blocks();
                for (int w = 0; w < 5000 && stream.rested_blocks() < rests + 2; ++w)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Key events land at arbitrary moments of the block cycle.
            std::this_thread::sleep_for(std::chrono::microseconds(30000 + 997 * (i % 12)));
            const Clock::time_point key = Clock::now();
            synth.trigger_note("z", 220.0);
            probe.arm(key);
            LatencyProbe::Reading r;
            for (int w = 0; w < 500 && !(r = probe.reading()).started; ++w)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (from_rest) {
                std::lock_guard lock(synth.mutex);
                synth._panic();  // quietly: the console line is the dashboard's
            } else {
                synth.release_note("z");
            }
            if (r.queued) queued.push_back(r.queued_ms);
            if (r.started) started.push_back(r.started_ms);
        }
        return std::make_pair(queued, started);
    };
    const int device = live_buffer > 0 ? live_buffer : AudioStream::buffer_size;
    auto report = [&](const char* title, const std::vector<double>& queued,
                      const std::vector<double>& started) {
        std::printf("%s, device buffer %d frames:\n", title, device);
        if (live_buffer == 0) report_ms("key -> block queued", queued);
        report_ms("key -> block mixed for the device", started);
        report_ms("key -> heard (+ one device buffer)", started, device_buffer_ms(device));
    };
    const auto [queued, started] = run(false);
    report(live_buffer > 0 ? "live stream" : "queued stream", queued, started);
    bool rested_ok = true;
    if (live_buffer == 0) {
        // Dry: nothing of the note outlasts the kill, so the stream rests between keys.
        synth.compressor.enabled = false;
        synth.delay.mix = 0.0;
        synth.delay.feedback = 0.0;
        {
            std::lock_guard lock(synth.mutex);
            synth._panic();
        }
        const auto [q, s] = run(true);
        report("queued stream struck from rest", q, s);
        rested_ok = !s.empty();
    }
    stream.stop();
    print_stream_counters(stream);
    std::printf("%llu blocks of silence played while the stream rested\n",
                static_cast<unsigned long long>(stream.rested_blocks()));
    stream.close_device();
    return started.empty() || !rested_ok ? 1 : 0;
}

// Six held heavy voices while another thread keeps taking the synthesizer's lock the way the
// dashboard's display and handlers do, and computes in between. Run a busy process beside it to
// see the figures under load.
int measure_underruns(int seconds, int live_buffer) {
    seed_engine_random(1);
    PolyFMSynth synth(44100, 6, false);
    make_heavy(synth);
    for (int i = 0; i < 6; ++i) synth.trigger_note(kSixKeys[i], kSixFreqs[i]);

    std::atomic<bool> busy{true};
    std::thread ui([&] {
        // Every 40 ms a display read under the lock plus a parameter write, and pure computation
        // in between.
        volatile double sink = 0;
        for (int tick = 0; busy; ++tick) {
            const auto until = Clock::now() + std::chrono::milliseconds(40);
            {
                std::lock_guard lock(synth.mutex);
                for (const auto& v : synth.voices) sink = sink + v.osc1_wave_morph;
            }
            synth.update_all_voices(&FMSynth::osc1_fold, 0.6 + 0.001 * (tick % 10));
            while (Clock::now() < until) sink = sink + 1.0;
        }
    });

    AudioStream stream(live_buffer);
    MidiPlayer player(synth);
    MidiEventQueue no_midi;
    LiveSynthRenderer live(synth, player, no_midi);
    const bool opened = stream.open_device();
    if (opened) {
        if (live_buffer > 0) {
            stream.start([&live](int n, float* out) { live.render(n, out, steady_now_ns()); },
                         nullptr);
        } else {
            stream.start(synth_block_source(synth), nullptr);
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stream.stop();
    }
    busy = false;
    ui.join();
    if (!opened) return 1;
    if (live_buffer > 0) {
        std::printf(
            "%d s, six heavy voices, live stream at %d frames (%s scheduling): %llu underruns, "
            "longest wait for the synthesizer's mutex %.1f us\n",
            seconds, live_buffer, stream.live_real_time() ? "real-time" : "ordinary",
            static_cast<unsigned long long>(stream.underruns()),
            static_cast<double>(live.longest_lock_wait_ns.load()) / 1e3);
    } else {
        std::printf("%d s, six heavy voices: ", seconds);
        print_stream_counters(stream);
    }
    stream.close_device();
    return 0;
}

// A 20-minute take fed faster than real time (a block every 100 µs instead of 11.6 ms): the
// resident memory after 1 and after 20 minutes of audio. The take is written to the recorder's
// usual folder and removed afterwards.
int measure_recorder_memory() {
    AudioRecorder recorder;
    std::vector<float> block(2 * 512);
    const long blocks_per_minute = 44100L * 60 / 512;
    recorder.start();
    long at_one_minute = 0;
    for (long b = 1; b <= 20 * blocks_per_minute; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(b * 1024 + i)));
        recorder.add_samples(block.data(), 512);
        if (b == blocks_per_minute) at_one_minute = resident_kb();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const long at_twenty_minutes = resident_kb();
    const auto path = recorder.stop();
    std::printf(
        "recorder: resident %ld kB after 1 min of audio, %ld kB after 20 min; %zu blocks "
        "dropped; %s\n",
        at_one_minute, at_twenty_minutes, recorder.blocks_dropped(),
        path ? path->c_str() : "not saved");
    if (path) std::filesystem::remove(*path);
    return path ? 0 : 1;
}

}  // namespace zarvo::bench
