// Another program's MIDI output on the test's JACK server, connected to our "Zarvo FM" port.
#pragma once

#include <RtMidi.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_input.h"
#include "midi/midi_parser.h"

namespace zarvo::testing {

constexpr unsigned char kHandshakeController = 1;  // the modulation wheel, which plays nothing

inline bool is_handshake(const MidiMessage& m) {
    return m.kind() == 0xB0 && m.data1 == kHandshakeController;
}

// JACK makes a new connection part of its graph a cycle or more after the request, and MIDI sent
// before that is lost; so this sends a harmless controller until one arrives, pumping the
// user-interface events, and only then hands the port over. `handshakes` counts those our side
// has played (see is_handshake); late ones may still arrive afterwards. Null, with the reason in
// `error`, when our port cannot be found or nothing arrives in 10 s.
inline std::unique_ptr<RtMidiOut> connect_test_keyboard(
    const std::function<std::size_t()>& handshakes, std::string& error) {
    auto keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "zarvo test keyboard");
    std::vector<std::string> ports;
    for (unsigned i = 0; i < keyboard->getPortCount() && !keyboard->isPortOpen(); ++i) {
        ports.push_back(keyboard->getPortName(i));
        if (ports.back().find(MidiInput::port_name) != std::string::npos)
            keyboard->openPort(i, "out");
    }
    if (!keyboard->isPortOpen()) {
        error = "no \"Zarvo FM\" port among the JACK MIDI inputs:";
        for (const auto& p : ports) error += " \"" + p + "\"";
        return nullptr;
    }
    const std::vector<unsigned char> handshake = {0xB0, kHandshakeController, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handshakes() == 0 && std::chrono::steady_clock::now() < deadline) {
        keyboard->sendMessage(&handshake);
        for (int i = 0; i < 50 && handshakes() == 0; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (handshakes() == 0) {
        error = "nothing sent to the \"Zarvo FM\" port over JACK arrived within 10 s";
        return nullptr;
    }
    return keyboard;
}

}  // namespace zarvo::testing
