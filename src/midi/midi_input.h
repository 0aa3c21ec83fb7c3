// The instrument's MIDI input: a port named "Zarvo FM" that other programs and keyboards play
// into. On the ALSA sequencer it is a virtual port (seen by `aconnect -l`); without the sequencer
// it is a JACK MIDI port of a running JACK server. Either way every hardware source present at
// start is connected to it. Messages arrive on a thread of the MIDI system, already parsed; a
// SysEx is never delivered, and one left unfinished swallows nothing that follows it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "midi/midi_parser.h"

class RtMidiIn;

namespace zarvo {

class JackMidiPort;

struct MidiSystems {  // which MIDI systems MidiInput::open may use, in this order
    bool alsa = true;
    bool jack = true;
};

class MidiInput {
  public:
    using Clock = std::chrono::steady_clock;
    // Runs on the MIDI system's thread, never the user-interface thread: it must hand the message
    // on (queue it) rather than act on it. `received` is when the bytes reached us.
    using Handler = std::function<void(const MidiMessage& message, Clock::time_point received)>;

    enum class Backend { none, alsa, jack };

    static constexpr const char* port_name = "Zarvo FM";

    explicit MidiInput(Handler handler);
    ~MidiInput();  // closes the port; no handler call is running or follows
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Opens the port on the first system that works. On failure returns false and leaves the
    // reason (one line, naming every system tried) in `error`; nothing is printed here.
    bool open(std::string& error, MidiSystems systems = {});

    Backend backend() const { return backend_; }
    // Hardware sources connected at open, or -1 when that step failed (then why, too).
    int connected_sources() const { return connected_sources_; }
    const std::string& connect_error() const { return connect_error_; }

  private:
    static void on_bytes(double delta_seconds, std::vector<unsigned char>* bytes, void* self);
    // Opens our virtual input port on the ALSA sequencer (through RtMidi) or JACK (our own
    // reader: RtMidi's joins every event after an F0 until one ends in F7).
    bool open_port(Backend backend, std::string& error);

    Handler handler_;
    MidiByteParser parser_;                    // RtMidi's ALSA thread only
    std::unique_ptr<RtMidiIn> port_;           // on the ALSA sequencer
    std::unique_ptr<JackMidiPort> jack_port_;  // on JACK
    std::string rtmidi_error_;                 // the last error RtMidi reported while opening
    Backend backend_ = Backend::none;
    int connected_sources_ = 0;
    std::string connect_error_;
};

}  // namespace zarvo
