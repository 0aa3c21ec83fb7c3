#include "shell/midi_connection.h"

#include <QMetaObject>
#include <iostream>

#include "shell/compact_fm_synth_gui.h"

namespace zarvo {

MidiConnection::MidiConnection(MidiPerformance performance)
    : performance_(std::move(performance)), receiver_(std::make_unique<QObject>()) {
    input_ = std::make_unique<MidiInput>(
        [this](const MidiMessage& message, MidiInput::Clock::time_point received) {
            QMetaObject::invokeMethod(
                receiver_.get(),
                [this, message, received] {
                    performance_.handle(message);
                    if (after_message) after_message(message, received);
                },
                Qt::QueuedConnection);
        });
}

MidiConnection::~MidiConnection() {
    input_.reset();     // no more messages are posted
    receiver_.reset();  // and those already posted die with their receiver
}

bool MidiConnection::open(std::string& error, MidiSystems systems) {
    return input_->open(error, systems);
}

std::unique_ptr<MidiConnection> connect_midi_input(CompactFMSynthGUI& gui, MidiSystems systems) {
    auto connection =
        std::make_unique<MidiConnection>(MidiPerformance(*gui.keyboard, [&gui] { gui.panic(); }));
    std::string error;
    if (!connection->open(error, systems)) {
        std::cout << "MIDI input unavailable: " << error << std::endl;
        return nullptr;
    }
    const MidiInput& input = connection->input();
    std::cout << "MIDI input: \"" << MidiInput::port_name << "\" on "
              << (input.backend() == MidiInput::Backend::jack ? "JACK" : "the ALSA sequencer");
    if (input.connected_sources() >= 0)
        std::cout << ", " << input.connected_sources() << " hardware source(s) connected";
    else
        std::cout << "; connecting the hardware sources failed: " << input.connect_error();
    std::cout << std::endl;
    return connection;
}

}  // namespace zarvo
