// MIDI-in to sound latency, a figure rather than a pass/fail test; run by hand with
//   zarvo_midi_tests --gtest_also_run_disabled_tests --gtest_filter='MidiMeasurement.*'
// (SDL_AUDIODRIVER=dummy or a real device). It starts its own JACK server on the dummy backend,
// sends notes from another client and prints, from the moment a note was sent: its bytes reaching
// our MIDI callback, the note played on the user-interface thread, the first block holding it
// queued, and that block started in the mixer (the device's own 512-frame buffer comes on top).
#include <RtMidi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/audio_stream.h"
#include "jack_server.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/midi_connection.h"
#include "shell/qt_test_app.h"
#include "temp_working_folder.h"
#include "test_keyboard.h"

namespace zarvo {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void report(const char* what, std::vector<double> v, double extra = 0.0) {
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    std::printf("%-44s n=%zu min %.1f  mean %.1f  p95 %.1f  max %.1f ms\n", what, v.size(),
                v.front() + extra, mean + extra, v[v.size() * 95 / 100] + extra, v.back() + extra);
}

void measure(int jack_period) {
    testing::JackServer server(jack_period);
    if (!server.running()) GTEST_SKIP() << server.error();
    testing::qt_app();
    testing::TempWorkingFolder folder;
    CompactFMSynthGUI gui;
    gui.exit_process = [] {};
    auto midi = connect_midi_input(gui, MidiSystems{.alsa = false, .jack = true});
    ASSERT_NE(midi, nullptr);
    Clock::time_point sent;
    bool played = false;
    std::size_t handshakes = 0;
    std::vector<double> received_ms, played_ms, queued_ms, started_ms;
    midi->after_message = [&](const MidiMessage& m, Clock::time_point received) {
        if (testing::is_handshake(m)) ++handshakes;
        if (m.kind() != 0x90) return;
        gui.audio->arm_latency_probe(sent);  // the note has just been triggered
        received_ms.push_back(ms_between(sent, received));
        played_ms.push_back(ms_between(sent, Clock::now()));
        played = true;
    };
    std::string error;
    const auto keyboard = testing::connect_test_keyboard([&] { return handshakes; }, error);
    ASSERT_NE(keyboard, nullptr) << error;
    for (int i = 0; i < 100; ++i) {
        // Notes land at arbitrary moments of the JACK and audio block cycles.
        const auto pause = std::chrono::microseconds(30000 + 997 * (i % 12));
        for (auto until = Clock::now() + pause; Clock::now() < until;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::vector<unsigned char> on = {0x90, 69, 100}, off = {0x80, 69, 0};
        played = false;
        sent = Clock::now();
        keyboard->sendMessage(&on);
        AudioStream::LatencyReading r;
        for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (played && (r = gui.audio->latency_reading()).started) break;
        }
        if (r.queued) queued_ms.push_back(r.queued_ms);
        if (r.started) started_ms.push_back(r.started_ms);
        keyboard->sendMessage(&off);
    }
    std::printf("JACK period %d frames, audio block 512 frames:\n", jack_period);
    report("note sent -> bytes in our MIDI callback", received_ms);
    report("note sent -> played on the UI thread", played_ms);
    report("note sent -> block queued", queued_ms);
    report("note sent -> block started in the mixer", started_ms);
    report("note sent -> sound (+ one device buffer)", started_ms, 512.0 * 1000.0 / 44100.0);
    std::printf("dry replays %llu, slot timeouts %llu\n",
                static_cast<unsigned long long>(gui.audio->dry_replays.load()),
                static_cast<unsigned long long>(gui.audio->slot_timeouts.load()));
}

TEST(MidiMeasurement, DISABLED_MidiInToSoundLatency) {
    measure(512);
    measure(64);
}

}  // namespace
}  // namespace zarvo
