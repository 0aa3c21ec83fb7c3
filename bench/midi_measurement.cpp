// MIDI-in to sound latency. Starts a JACK server of its own on the dummy backend, builds the
// dashboard in a temporary working folder, sends notes from another JACK client and prints, from
// the moment a note was sent: its bytes reaching our MIDI callback, the note played on the
// user-interface thread, the first block holding it queued, and that block started in the mixer
// (the device's own 512-frame buffer comes on top).
#include <RtMidi.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "controls/win95_control.h"
#include "latency_probe.h"
#include "measurements.h"
#include "midi/live_synth_renderer.h"
#include "midi/test_keyboard.h"
#include "panels/control_factory.h"
#include "params/parameter_model.h"
#include "playing/keyboard_performance.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/midi_connection.h"
#include "support/jack_server.h"
#include "support/temp_folder.h"

namespace zarvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// live_buffer 0: the queued stream, MIDI played on the user-interface thread; else the live
// stream, MIDI played in the audio callback.
bool measure(int jack_period, int live_buffer) {
    zarvo::testing::JackServer server(jack_period);
    if (!server.running()) {
        std::printf("JACK period %d: not measured: %s\n", jack_period, server.error().c_str());
        return false;
    }
    zarvo::testing::TempWorkingFolder folder;
    LatencyProbe probe;  // outlives the dashboard, whose stream calls it
    CompactFMSynthGUI gui(nullptr, nullptr, PlaySettings{"", live_buffer});
    gui.exit_process = [] {};
    // Blocks between notes stay silent (no echo, a short release), so the probe finds the note.
    {
        std::lock_guard lock(gui.synth->mutex);
        gui.synth->delay.mix = 0.0;
        gui.synth->delay.feedback = 0.0;
        for (auto& v : gui.synth->voices) v.mst_rel_base = 0.01;
    }
    // The dashboard's stream again, with the probe in front of the synthesizer.
    gui.audio->stop();
    probe.attach_to_mixer();
    if (gui.live_renderer) {
        LiveSynthRenderer& live = *gui.live_renderer;
        gui.audio->start(
            probe.wrap([&live](int n, float* out) { live.render(n, out, steady_now_ns()); }),
            gui.recorder.get());
    } else {
        gui.audio->start(probe.wrap(synth_block_source(*gui.synth)), gui.recorder.get());
    }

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
    const auto keyboard = zarvo::testing::connect_test_keyboard(
        [&] { return live_buffer > 0 ? std::size_t(midi->live_messages.load()) : handshakes; },
        error);
    if (keyboard == nullptr) {
        std::printf("JACK period %d: not measured: %s\n", jack_period, error.c_str());
        return false;
    }
    for (int i = 0; i < 100; ++i) {
        // Notes land at arbitrary moments of the JACK and audio block cycles, each after the
        // last one's release has ended.
        const auto pause = std::chrono::microseconds(60000 + 997 * (i % 12));
        for (auto until = Clock::now() + pause; Clock::now() < until;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const std::vector<unsigned char> on = {0x90, 69, 100}, off = {0x80, 69, 0};
        played = false;
        sent = Clock::now();
        keyboard->sendMessage(&on);
        if (live_buffer > 0) probe.arm(sent);  // the callback plays it, unseen by this thread
        LatencyProbe::Reading r;
        for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if ((played || live_buffer > 0) && (r = probe.reading()).started) break;
        }
        if (r.queued) queued_ms.push_back(r.queued_ms);
        if (r.started) started_ms.push_back(r.started_ms);
        keyboard->sendMessage(&off);
    }
    const int device = live_buffer > 0 ? live_buffer : AudioStream::buffer_size;
    std::printf("JACK period %d frames, %s, device buffer %d frames:\n", jack_period,
                live_buffer > 0 ? "live stream" : "queued stream", device);
    if (live_buffer == 0) {
        report_ms("note sent -> bytes in our MIDI callback", received_ms);
        report_ms("note sent -> played on the UI thread", played_ms);
        report_ms("note sent -> block queued", queued_ms);
    }
    report_ms("note sent -> block mixed for the device", started_ms);
    report_ms("note sent -> heard (+ one device buffer)", started_ms, device_buffer_ms(device));
    std::printf("dry replays %llu, slot timeouts %llu\n",
                static_cast<unsigned long long>(gui.audio->dry_replays.load()),
                static_cast<unsigned long long>(gui.audio->slot_timeouts.load()));
    return !started_ms.empty();
}

}  // namespace

int measure_midi_latency(int live_buffer) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zarvo-measure";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (live_buffer > 0) return measure(512, live_buffer) && measure(64, live_buffer) ? 0 : 1;
    const bool at_512 = measure(512, 0);
    const bool at_64 = measure(64, 0);
    return at_512 && at_64 ? 0 : 1;
}

int measure_live_lock(int seconds, int live_buffer) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "zarvo-measure";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    zarvo::testing::TempWorkingFolder folder;
    CompactFMSynthGUI gui(nullptr, nullptr, PlaySettings{"", live_buffer});
    gui.exit_process = [] {};
    if (!gui.live_renderer || !gui.audio->device_open()) {
        std::printf("live-lock: not measured: no live stream\n");
        return 1;
    }
    for (int i = 0; i < 6; ++i) {
        gui.synth->trigger_note(std::string(1, "zxcvbn"[i]), 130.81 * (1 + 0.25 * i));
    }
    gui.live_renderer->longest_lock_wait_ns = 0;
    const std::uint64_t underruns_before = gui.audio->underruns();
    // A knob dragged up and down all the time, 60 pointer moves a second, while the display
    // tick runs as usual.
    QWidget* knob = dynamic_cast<QWidget*>(gui.controls->knobs.at("osc1_fold"));
    const QPoint centre(knob->width() / 2, knob->height() / 2);
    auto mouse = [&](QEvent::Type type, int dy, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF at(centre.x(), centre.y() + dy);
        QMouseEvent event(type, at, knob->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(knob, &event);
    };
    int moves = 0;
    gui.model->vars.at("osc1_fold").add_listener([&moves] { ++moves; });
    mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (int step = 0; Clock::now() < until; ++step) {
        const int dy = (step % 150) < 75 ? -(step % 75) : (step % 75) - 75;
        mouse(QEvent::MouseMove, dy, Qt::NoButton, Qt::LeftButton);
        const auto next = Clock::now() + std::chrono::microseconds(16667);
        while (Clock::now() < next) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    mouse(QEvent::MouseButtonRelease, 0, Qt::LeftButton, Qt::NoButton);
    std::printf("knob moved %d times\n", moves);
    std::printf(
        "%d s, live stream at %d frames, six notes, display tick and a knob dragged: longest wait "
        "for the synthesizer's mutex in the callback %.1f us, %llu underruns\n",
        seconds, live_buffer,
        static_cast<double>(gui.live_renderer->longest_lock_wait_ns.load()) / 1e3,
        static_cast<unsigned long long>(gui.audio->underruns() - underruns_before));
    return 0;
}

}  // namespace zarvo::bench
