// MIDI-in to sound latency. Starts a JACK server of its own on the dummy backend, builds the
// dashboard in a temporary working folder, sends notes from another JACK client and prints, from
// the moment a note was sent: its bytes reaching our MIDI callback, the note played on the
// user-interface thread, the first block holding it queued, and that block started in the mixer
// (the device's own 512-frame buffer comes on top).
#include <RtMidi.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "latency_probe.h"
#include "measurements.h"
#include "midi/jack_server.h"
#include "midi/test_keyboard.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/midi_connection.h"
#include "temp_working_folder.h"

namespace zarvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool measure(int jack_period) {
    zarvo::testing::JackServer server(jack_period);
    if (!server.running()) {
        std::printf("JACK period %d: not measured: %s\n", jack_period, server.error().c_str());
        return false;
    }
    zarvo::testing::TempWorkingFolder folder;
    LatencyProbe probe;  // outlives the dashboard, whose stream calls it
    CompactFMSynthGUI gui;
    gui.exit_process = [] {};
    // The dashboard's stream again, with the probe in front of the synthesizer.
    gui.audio->stop();
    probe.attach_to_mixer();
    gui.audio->start(probe.wrap(synth_block_source(*gui.synth)), gui.recorder.get());

    auto midi = connect_midi_input(gui, MidiSystems{.alsa = false, .jack = true});
    if (midi == nullptr) {
        std::printf("JACK period %d: not measured: no MIDI input\n", jack_period);
        return false;
    }
    Clock::time_point sent;
    bool played = false;
    std::size_t handshakes = 0;
    std::vector<double> received_ms, played_ms, queued_ms, started_ms;
    midi->after_message = [&](const MidiMessage& m, Clock::time_point received) {
        if (zarvo::testing::is_handshake(m)) ++handshakes;
        if (m.kind() != 0x90) return;
        probe.arm(sent);  // the note has just been triggered
        received_ms.push_back(ms_between(sent, received));
        played_ms.push_back(ms_between(sent, Clock::now()));
        played = true;
    };
    std::string error;
    const auto keyboard = zarvo::testing::connect_test_keyboard([&] { return handshakes; }, error);
    if (keyboard == nullptr) {
        std::printf("JACK period %d: not measured: %s\n", jack_period, error.c_str());
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        // Notes land at arbitrary moments of the JACK and audio block cycles.
        const auto pause = std::chrono::microseconds(30000 + 997 * (i % 12));
        for (auto until = Clock::now() + pause; Clock::now() < until;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::vector<unsigned char> on = {0x90, 69, 100}, off = {0x80, 69, 0};
        played = false;
        sent = Clock::now();
        keyboard->sendMessage(&on);
        LatencyProbe::Reading r;
        for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (played && (r = probe.reading()).started) break;
        }
        if (r.queued) queued_ms.push_back(r.queued_ms);
        if (r.started) started_ms.push_back(r.started_ms);
        keyboard->sendMessage(&off);
    }
    std::printf("JACK period %d frames, audio block 512 frames:\n", jack_period);
    report_ms("note sent -> bytes in our MIDI callback", received_ms);
    report_ms("note sent -> played on the UI thread", played_ms);
    report_ms("note sent -> block queued", queued_ms);
    report_ms("note sent -> block mixed for the device", started_ms);
    report_ms("note sent -> sound (+ one device buffer)", started_ms, kDeviceBufferMs);
    std::printf("dry replays %llu, slot timeouts %llu\n",
                static_cast<unsigned long long>(gui.audio->dry_replays.load()),
                static_cast<unsigned long long>(gui.audio->slot_timeouts.load()));
    return !started_ms.empty();
}

}  // namespace

int measure_midi_latency() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zarvo-measure";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const bool at_512 = measure(512);
    const bool at_64 = measure(64);
    return at_512 && at_64 ? 0 : 1;
}

}  // namespace zarvo::bench
