/*
 * Moves MIDI from JACK's process callback to a handler on an ordinary thread. process() feeds the
 * bytes to the parser, puts complete messages in the ring and posts the semaphore; forward_loop()
 * wakes, empties the ring and calls the handler. The ring has one writer and one reader, which is
 * what lets it work without a lock. open() starts the forwarder before the client, and close()
 * ends them in the reverse order.
 */
#include "midi/jack_midi_port.h"

#include <jack/midiport.h>

#include <cerrno>

#include "midi/jack_sources.h"

namespace zarvo {

JackMidiPort::JackMidiPort(Handler handler)
    : handler_(std::move(handler)), ring_(jack_ringbuffer_create(kRingMessages * sizeof(Queued))) {
    sem_init(&ready_, 0, 0);
}

JackMidiPort::~JackMidiPort() {
    // Both threads use the ring and the semaphore, so they must be gone before either is freed.
    close();
    if (ring_ != nullptr) jack_ringbuffer_free(ring_);
    sem_destroy(&ready_);
}

bool JackMidiPort::open(const std::string& client_name, const std::string& port_name,
                        std::string& error) {
    if (ring_ == nullptr) {
        error = "no memory for the MIDI queue";
        return false;
    }
    jack_status_t status{};
    client_ = open_jack_client(client_name.c_str(), status);
    if (client_ == nullptr) {
        error = "the server turned the client away (status " +
                std::to_string(static_cast<int>(status)) + ")";
        return false;
    }
    port_ =
        jack_port_register(client_, port_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port_ == nullptr) {
        error = "cannot register the MIDI port \"" + port_name + "\"";
        close();
        return false;
    }
    forwarder_ = std::thread([this] { forward_loop(); });
    // JACK accepts a process callback only while the client is inactive, hence this order.
    if (jack_set_process_callback(client_, &JackMidiPort::process, this) != 0 ||
        jack_activate(client_) != 0) {
        error = "cannot start the JACK client";
        close();
        return false;
    }
    return true;
}

void JackMidiPort::close() {
    if (client_ != nullptr) {
        jack_client_close(client_);  // the process callback has run for the last time
        client_ = nullptr;
        port_ = nullptr;
    }
    if (forwarder_.joinable()) {
        // Set before the post, so that the woken loop sees it; the loop first hands over what is
        // still queued, then returns.
        stopping_ = true;
        sem_post(&ready_);
        forwarder_.join();
    }
}

// JACK's real-time thread: parses and queues, never allocates, locks or waits.
int JackMidiPort::process(jack_nframes_t frames, void* self_pointer) {
    auto& self = *static_cast<JackMidiPort*>(self_pointer);
    void* buffer = jack_port_get_buffer(self.port_, frames);
    const jack_nframes_t events = jack_midi_get_event_count(buffer);
    if (events == 0) return 0;
    // One stamp serves the whole cycle: its messages share the callback's time, whatever their
    // offsets within the buffer.
    const Clock::rep now = Clock::now().time_since_epoch().count();
    bool queued = false;
    for (jack_nframes_t i = 0; i < events; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        for (std::size_t b = 0; b < event.size; ++b) {
            const auto message = self.parser_.feed(event.buffer[b]);
            if (!message) continue;
            const Queued item{*message, now};
            // A message goes in whole or not at all, so the reader never loses the record
            // boundaries.
            if (jack_ringbuffer_write_space(self.ring_) < sizeof item) {
                self.dropped_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            jack_ringbuffer_write(self.ring_, reinterpret_cast<const char*>(&item), sizeof item);
            queued = true;
        }
    }
    if (queued) sem_post(&self.ready_);
    return 0;
}

void JackMidiPort::forward_loop() {
    for (;;) {
        while (sem_wait(&ready_) != 0 && errno == EINTR) {
        }
        Queued item{};
        // One post covers all messages of a cycle, so each wake empties the ring; a post whose
        // messages were already taken finds nothing to do.
        while (jack_ringbuffer_read_space(ring_) >= sizeof item) {
            jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&item), sizeof item);
            handler_(item.message, Clock::time_point(Clock::duration(item.received)));
        }
        if (stopping_.load()) return;
    }
}

}  // namespace zarvo
