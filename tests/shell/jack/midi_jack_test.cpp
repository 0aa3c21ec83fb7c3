// The MIDI input end to end: a JACK server on the dummy backend, another program's MIDI output
// port connected to ours, the dashboard playing what arrives. The blocks are rendered by the test
// (the dashboard's own stream is stopped) so sound can be measured exactly.
#include <RtMidi.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "midi/jack_sources.h"
#include "midi/test_keyboard.h"
#include "params/parameter_model.h"
#include "params/parameter_set.h"
#include "playing/keyboard_performance.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/midi_connection.h"
#include "support/jack_server.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

using testing::JackServer;
using Bytes = std::vector<unsigned char>;

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

double rms(const std::vector<float>& interleaved) {
    double sum = 0.0;
    for (float x : interleaved) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(interleaved.size()));
}

// Fundamental of the left channel from its autocorrelation: the shortest lag (within 50 Hz …
// 4 kHz) that matches the signal nearly as well as the best lag, refined between samples.
double pitch_hz(const std::vector<float>& interleaved) {
    std::vector<double> x;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) x.push_back(interleaved[i]);
    const int n = static_cast<int>(x.size());
    const int min_lag = static_cast<int>(kRate / 4000.0), max_lag = static_cast<int>(kRate / 50.0);
    std::vector<double> r(static_cast<std::size_t>(max_lag + 2), 0.0);
    double best = 0.0;
    for (int lag = min_lag; lag <= max_lag + 1; ++lag) {
        double sum = 0.0, energy = 0.0;
        for (int i = 0; i + lag < n; ++i) {
            sum += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i + lag)];
            energy += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        }
        r[static_cast<std::size_t>(lag)] = energy > 0.0 ? sum / energy : 0.0;
        if (lag <= max_lag) best = std::max(best, r[static_cast<std::size_t>(lag)]);
    }
    for (int lag = min_lag + 1; lag <= max_lag; ++lag) {
        const double a = r[static_cast<std::size_t>(lag - 1)], b = r[static_cast<std::size_t>(lag)],
                     c = r[static_cast<std::size_t>(lag + 1)];
        if (b >= 0.95 * best && b >= a && b >= c) {
            const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
            return kRate / (lag + (std::isfinite(shift) ? shift : 0.0));
        }
    }
    return 0.0;
}

class MidiOverJack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new JackServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_->running())
            GTEST_SKIP() << "no JACK server for this test: " << server_->error();
        testing::qt_app();
        folder_ = std::make_unique<testing::TempWorkingFolder>();
        gui_ = std::make_unique<CompactFMSynthGUI>();
        gui_->exit_process = [] {};
        gui_->audio->stop();  // the test renders the blocks itself
        // A plain sine that follows the keys, quiet enough that the soft clip and the compressor
        // pass levels through unchanged.
        ParameterSet& vars = gui_->model->vars;
        for (const char* osc : {"osc1_", "osc2_", "osc3_"})
            vars.at(std::string(osc) + "fixed").set(false);
        vars.at("osc2_amp").set(0.0);
        vars.at("osc3_amp").set(0.0);
        vars.at("fm").set(0.0);
        vars.at("feedback").set(0.0);
        vars.at("vol").set(0.02);
        gui_->apply_initial_settings();
        midi_ = connect_midi_input(*gui_, MidiSystems{.alsa = false, .jack = true});
        ASSERT_NE(midi_, nullptr);
        midi_->after_message = [this](const MidiMessage& m, MidiInput::Clock::time_point) {
            if (testing::is_handshake(m))
                ++handshakes_;
            else
                played_.push_back(m);
        };

        std::string error;
        keyboard_ = testing::connect_test_keyboard([this] { return handshakes_; }, error);
        ASSERT_NE(keyboard_, nullptr) << error;
    }

    void TearDown() override {
        keyboard_.reset();
        midi_.reset();
        gui_.reset();
        folder_.reset();
    }

    // Sends the bytes as one MIDI event and plays what arrives until `messages` more messages
    // have been played (or 5 s have passed).
    void send(const Bytes& bytes, std::size_t messages) {
        const std::size_t target = played_.size() + messages;
        keyboard_->sendMessage(&bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (played_.size() < target && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(played_.size(), target) << "messages did not arrive";
    }

    std::vector<float> render(int blocks) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            const auto block = gui_->synth->generate_samples(kBlock);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    bool sounding(const std::string& note) {
        std::lock_guard lock(gui_->synth->mutex);
        return gui_->synth->active_voices.contains(note);
    }

    bool voices_rendering() {
        std::lock_guard lock(gui_->synth->mutex);
        for (const auto& v : gui_->synth->voices)
            if (v.active || v.envelope.is_active()) return true;
        return false;
    }

    // Renders until no voice is left rendering (at most 10 s of sound); true if that happened.
    bool render_until_silent() {
        for (int b = 0; b < 900 && voices_rendering(); ++b) render(1);
        return !voices_rendering();
    }

    bool hold() { return gui_->model->vars.at("hold").get_bool(); }

    static JackServer* server_;
    std::unique_ptr<testing::TempWorkingFolder> folder_;
    std::unique_ptr<CompactFMSynthGUI> gui_;
    std::unique_ptr<MidiConnection> midi_;
    std::unique_ptr<RtMidiOut> keyboard_;
    std::vector<MidiMessage> played_;  // every message played but the handshakes
    std::size_t handshakes_ = 0;
};

JackServer* MidiOverJack::server_ = nullptr;

TEST_F(MidiOverJack, NotesSoundAtTheirPitchAndReleaseEndsThem) {
    for (const int note : {57, 69, 76}) {
        const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        send({0x90, static_cast<unsigned char>(note), 100}, 1);
        ASSERT_TRUE(sounding("midi:" + std::to_string(note)));
        render(4);  // past the attack
        EXPECT_NEAR(pitch_hz(render(8)), expected, expected * 0.005) << note;

        send({0x80, static_cast<unsigned char>(note), 64}, 1);
        EXPECT_FALSE(sounding("midi:" + std::to_string(note)));
        EXPECT_TRUE(render_until_silent()) << note;
        EXPECT_LT(rms(render(1)), 1e-6) << note;
    }
}

TEST_F(MidiOverJack, VelocityScalesLoudnessByItsSquare) {
    auto loudness = [&](unsigned char velocity) {
        seed_engine_random(7);
        send({0x90, 69, velocity}, 1);
        render(2);
        const double level = rms(render(8));
        send({0xB0, 123, 0}, 1);  // all notes off: silent at once for the next note
        return level;
    };
    const double full = loudness(127);
    const double soft = loudness(64);
    ASSERT_GT(full, 1e-4);
    EXPECT_NEAR(soft / full, (64.0 / 127.0) * (64.0 / 127.0), 0.01);
}

TEST_F(MidiOverJack, SustainPedalHoldsNotesAndWorksTheHoldSwitch) {
    send({0xB0, 64, 127}, 1);
    EXPECT_TRUE(hold());
    send({0x90, 60, 100}, 1);
    send({0x80, 60, 0}, 1);
    EXPECT_TRUE(sounding("midi:60"));  // released while the pedal is down: still sounds
    send({0x90, 62, 100}, 1);          // held down past the pedal's release

    send({0xB0, 64, 100}, 1);  // still down: nothing changes
    EXPECT_TRUE(hold());
    send({0xB0, 64, 10}, 1);
    EXPECT_FALSE(hold());
    EXPECT_FALSE(sounding("midi:60"));
    EXPECT_TRUE(sounding("midi:62"));
    send({0x80, 62, 0}, 1);
    EXPECT_FALSE(sounding("midi:62"));
}

TEST_F(MidiOverJack, AllNotesOffAndAllSoundOffSilenceAtOnce) {
    for (const unsigned char controller : {123, 120}) {
        send({0x90, 60, 100, 64, 100}, 2);
        render(2);
        ASSERT_GT(rms(render(1)), 0.0);
        send({0xB3, controller, 0}, 1);
        EXPECT_FALSE(sounding("midi:60")) << int(controller);
        EXPECT_FALSE(voices_rendering()) << int(controller);
        render(2);  // the filter's memory dies away
        EXPECT_LT(rms(render(1)), 1e-6) << int(controller);
        // The keys are forgotten: striking them again plays.
        send({0x80, 60, 0, 0x90, 60, 100}, 2);
        EXPECT_TRUE(sounding("midi:60")) << int(controller);
        send({0x80, 60, 0, 64, 0}, 2);
    }
}

TEST_F(MidiOverJack, GarbageRealTimeBytesAndRunningStatusAreHandled) {
    // A stray end-of-SysEx and data bytes that belong to no status play nothing; a clock byte in
    // the middle of a running-status run leaves it whole.
    send({0xF7, 0x3C, 0x40}, 0);
    send({0x90, 60, 100, 64, 0xF8, 100, 67, 100}, 3);
    EXPECT_TRUE(sounding("midi:60"));
    EXPECT_TRUE(sounding("midi:64"));
    EXPECT_TRUE(sounding("midi:67"));
    EXPECT_EQ(played_.front(), (MidiMessage{0x90, 60, 100}));
    // Running status carries over into the next event; velocity 0 releases.
    send({60, 0, 64, 0}, 2);
    EXPECT_FALSE(sounding("midi:60"));
    EXPECT_FALSE(sounding("midi:64"));
    EXPECT_TRUE(sounding("midi:67"));
    // A system message cancels running status: the bare data bytes after it release nothing.
    send({0xF4, 67, 0}, 0);
    send({0x80, 64, 0}, 1);  // in order behind them: once this has played, they have too
    EXPECT_TRUE(sounding("midi:67"));
    send({0x80, 67, 0}, 1);
    EXPECT_FALSE(sounding("midi:67"));
    // Computer keys and MIDI notes keep apart: key "z" and MIDI note 60 both sound.
    gui_->keyboard->on_key_press("z");
    send({0x90, 60, 100}, 1);
    EXPECT_TRUE(sounding("z"));
    EXPECT_TRUE(sounding("midi:60"));
}

// A SysEx that never ends (no F7) must not make the input deaf: the next status byte ends it, so
// the note-off and All Notes Off behind it still stop the sound.
TEST_F(MidiOverJack, AnUnfinishedSysExSwallowsNothingAfterIt) {
    send({0x90, 60, 100}, 1);
    render(2);
    ASSERT_GT(rms(render(1)), 0.0);
    send({0xF0, 0x43, 0x10}, 0);
    send({0x80, 60, 0}, 1);
    EXPECT_FALSE(sounding("midi:60"));

    send({0xF0, 0x43, 0x10, 0x4C}, 0);
    send({0x90, 64, 100}, 1);
    EXPECT_TRUE(sounding("midi:64"));
    send({0xF0, 0x7E}, 0);
    send({0xB0, 123, 0}, 1);
    EXPECT_FALSE(voices_rendering());
    render(8);  // the filter's memory and the first note's release tail die away
    EXPECT_LT(rms(render(1)), 1e-6);

    // A SysEx split over events: its data bytes, up to the F7, play nothing.
    send({0xF0, 0x43, 0x10}, 0);
    send({0x3C, 0x40, 0xF7}, 0);
    send({0x90, 67, 100}, 1);
    EXPECT_EQ(played_.back(), (MidiMessage{0x90, 67, 100}));
    EXPECT_FALSE(sounding("midi:60"));
}

// A keyboard that the server's MIDI driver exposes: a physical MIDI output port.
TEST_F(MidiOverJack, PhysicalSourcesAreConnectedToOurPort) {
    jack_status_t status{};
    jack_client_t* hardware = jack_client_open("zarvo test hardware", JackNoStartServer, &status);
    ASSERT_NE(hardware, nullptr);
    jack_port_t* keys = jack_port_register(hardware, "capture", JACK_DEFAULT_MIDI_TYPE,
                                           JackPortIsOutput | JackPortIsPhysical, 0);
    jack_port_t* software =
        jack_port_register(hardware, "sequencer", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(jack_activate(hardware) == 0);

    std::string error;
    EXPECT_EQ(connect_jack_hardware_sources(MidiInput::port_name, error), 1) << error;
    const std::string ours = std::string("Zarvo FM:") + MidiInput::port_name;
    EXPECT_TRUE(jack_port_connected_to(keys, ours.c_str()));
    EXPECT_FALSE(jack_port_connected_to(software, ours.c_str()));
    // A second run finds the connection made and counts it.
    EXPECT_EQ(connect_jack_hardware_sources(MidiInput::port_name, error), 1) << error;
    jack_client_close(hardware);
}

}  // namespace
}  // namespace zarvo
