/*
 * Feeds incoming MIDI messages to one of two destinations, chosen by which constructor is used.
 * One pushes them straight from the MIDI callback onto the live queue; the other posts them to a
 * receiver object, whose thread then plays them. connect_midi_input picks the route by whether the
 * dashboard has a live queue, then opens the port and reports the outcome.
 */
#include "shell/midi_connection.h"

#include <QMetaObject>
#include <chrono>
#include <iostream>

#include "midi/midi_event_queue.h"
#include "shell/compact_fm_synth_gui.h"

namespace zarvo {

MidiConnection::MidiConnection(MidiEventQueue& live_events)
    : performance_(std::nullopt), receiver_(std::make_unique<QObject>()) {
    // Straight onto the audio callback's queue, stamped with the bytes' arrival.
    input_ = std::make_unique<MidiInput>(
        [this, &live_events](const MidiMessage& message, MidiInput::Clock::time_point received) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(received.time_since_epoch())
                    .count();
            // Only messages the queue accepts are counted.
            if (live_events.push({ns, message})) ++live_messages;
        });
}

MidiConnection::MidiConnection(MidiPerformance performance)
    : performance_(std::move(performance)), receiver_(std::make_unique<QObject>()) {
    input_ = std::make_unique<MidiInput>(
        [this](const MidiMessage& message, MidiInput::Clock::time_point received) {
            // The receiver is the call's context object: the lambda runs on its thread, and
            // destroying it cancels pending calls. Message and time are copied because the
            // callback has returned by then.
            QMetaObject::invokeMethod(
                receiver_.get(),
                [this, message, received] {
                    performance_->handle(message);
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
    std::unique_ptr<MidiConnection> connection;
    if (gui.midi_events) {
        connection = std::make_unique<MidiConnection>(*gui.midi_events);
    } else {
        // The performance refers to the dashboard's keyboard and panic, so the dashboard must
        // outlive the connection.
        MidiPerformance performance(*gui.keyboard, [&gui] { gui.panic(); });
        performance.bend_range = gui.bend_range;
        connection = std::make_unique<MidiConnection>(std::move(performance));
    }
    std::string error;
    if (!connection->open(error, systems)) {
        std::cout << "MIDI input unavailable: " << error << std::endl;
        return nullptr;
    }
    const MidiInput& input = connection->input();
    std::cout << "MIDI input: \"" << MidiInput::port_name << "\" on "
              << (input.backend() == MidiInput::Backend::jack ? "JACK" : "the ALSA sequencer");
    // A negative count means that connecting the sources failed; zero is a success with nothing to
    // connect. Either way the port is open and the connection is returned.
    if (input.connected_sources() >= 0)
        std::cout << ", " << input.connected_sources() << " hardware source(s) connected";
    else
        std::cout << "; connecting the hardware sources failed: " << input.connect_error();
    std::cout << std::endl;
    return connection;
}

}  // namespace zarvo
