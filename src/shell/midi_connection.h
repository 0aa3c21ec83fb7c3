// Carries MIDI from the MIDI system's thread to where it plays. With the queued stream, every
// parsed message is posted as a queued event and played on the user-interface thread, so nothing
// on the MIDI thread touches a widget, the parameter set or the keyboard state. With the live
// stream, every message goes, stamped with its arrival, onto the audio callback's queue.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "midi/midi_input.h"
#include "playing/midi_performance.h"

namespace zarvo {

class CompactFMSynthGUI;
class MidiEventQueue;

class MidiConnection {
  public:
    // Create on the user-interface thread, which must run an event loop for messages to play.
    explicit MidiConnection(MidiPerformance performance);
    // The live stream's: messages go onto `live_events` (which must outlive the connection).
    explicit MidiConnection(MidiEventQueue& live_events);
    ~MidiConnection();  // closes the port first; messages still queued are dropped
    MidiConnection(const MidiConnection&) = delete;
    MidiConnection& operator=(const MidiConnection&) = delete;

    bool open(std::string& error, MidiSystems systems = {});
    const MidiInput& input() const { return *input_; }

    // Called on the user-interface thread after each message has been played, with the time its
    // bytes arrived (latency measurements hook in here). Not with the live stream.
    std::function<void(const MidiMessage&, MidiInput::Clock::time_point received)> after_message;
    // Messages queued for the live stream so far (written on the MIDI thread).
    std::atomic<std::uint64_t> live_messages{0};

  private:
    std::optional<MidiPerformance> performance_;  // none with the live stream
    std::unique_ptr<QObject> receiver_;           // lives on the user-interface thread
    std::unique_ptr<MidiInput> input_;  // declared last: stops delivering before the rest goes
};

// The dashboard's MIDI input, opened on whichever MIDI system is there. Prints one console line:
// where the port is, or "MIDI input unavailable: " and the reason, then returns null and the
// program runs on without MIDI.
std::unique_ptr<MidiConnection> connect_midi_input(CompactFMSynthGUI& gui,
                                                   MidiSystems systems = {});

}  // namespace zarvo
