// The connect step on JACK: every physical MIDI source the server offers (keyboards that its
// MIDI driver or a bridge such as a2jmidid exposes) is connected to our input port.
#pragma once

#include <jack/jack.h>

#include <string>

namespace zarvo {

// A client of the running server, or null (never starts one). A busy server can turn a client
// away for a moment, so a refusal is asked again a few times, 50 ms apart; `status` is JACK's
// answer to the last attempt.
jack_client_t* open_jack_client(const char* name, jack_status_t& status);

// Connects every physical MIDI output to the JACK input port named `port_name` that was
// registered last (this process's, registered just before); returns the number connected, or -1
// with `error` set. Never starts a server.
int connect_jack_hardware_sources(const std::string& port_name, std::string& error);

}  // namespace zarvo
