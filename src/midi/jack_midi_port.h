// Our MIDI input port on a JACK server, read straight from JACK. Every event's bytes go through
// one MidiByteParser in the order they arrive, so a SysEx that never sends its F7 ends at the next
// status byte, as on a MIDI cable, and the messages behind it still play. (A reader that joins
// events until one ends in F7 would swallow every later note-off.)
//
// JACK's process callback parses and queues the messages in a preallocated ring; a thread of
// ours hands them to the handler, which may allocate or post events.
#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "midi/midi_parser.h"

namespace zarvo {

class JackMidiPort {
  public:
    using Clock = std::chrono::steady_clock;
    // Runs on the forwarding thread, one message at a time, in arrival order.
    using Handler = std::function<void(const MidiMessage& message, Clock::time_point received)>;

    explicit JackMidiPort(Handler handler);
    ~JackMidiPort();  // leaves the server; no handler call is running or follows
    JackMidiPort(const JackMidiPort&) = delete;
    JackMidiPort& operator=(const JackMidiPort&) = delete;

    // Opens client `client_name` (JACK numbers a second one) with one MIDI input `port_name`
    // and starts it. Never starts a server. False with the reason in `error`.
    bool open(const std::string& client_name, const std::string& port_name, std::string& error);

    // Messages lost because the ring was full (the forwarding thread fell far behind).
    std::size_t dropped() const { return dropped_.load(); }

  private:
    // One parsed message in the ring: plain bytes, copied whole.
    struct Queued {
        MidiMessage message;
        Clock::rep received;  // Clock ticks since its epoch
    };
    static constexpr std::size_t kRingMessages = 8192;

    static int process(jack_nframes_t frames, void* self);
    void forward_loop();
    void close();

    Handler handler_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    MidiByteParser parser_;  // JACK's process thread only
    jack_ringbuffer_t* ring_ = nullptr;
    sem_t ready_{};  // posted by the process callback (lock-free), waited on by the forwarder
    std::thread forwarder_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace zarvo
