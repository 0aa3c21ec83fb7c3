/*
 * Opens JACK clients with retries and wires physical MIDI outputs to our input port.
 * connect_jack_hardware_sources() uses a temporary client that registers no ports: it picks the
 * destination among the input ports, then connects the physical outputs to it by name. JACK
 * connects only ports of active clients, so the client that owns our port must be activated first.
 * The connections stay when the temporary client closes.
 */
#include "midi/jack_sources.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace zarvo {

namespace {

struct PortList {
    const char** names = nullptr;
    // jack_get_ports returns an array that the caller must free with jack_free, or null when
    // nothing matches.
    ~PortList() { jack_free(names); }
};

struct Client {
    jack_client_t* handle = nullptr;
    ~Client() {
        if (handle != nullptr) jack_client_close(handle);
    }
};

}  // namespace

jack_client_t* open_jack_client(const char* name, jack_status_t& status) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Four attempts have three pauses between them, up to 150 ms of sleep, so this must not
        // run on a real-time thread.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = jack_status_t{};
        if (jack_client_t* client = jack_client_open(name, JackNoStartServer, &status))
            return client;
    }
    return nullptr;
}

int connect_jack_hardware_sources(const std::string& port_name, std::string& error) {
    Client client;
    jack_status_t status{};
    client.handle = open_jack_client("Zarvo FM connector", status);
    if (client.handle == nullptr) {
        error = "the JACK server turned the connecting client away (status " +
                std::to_string(static_cast<int>(status)) + ")";
        return -1;
    }
    // JACK renames a second instance's client ("Zarvo FM-01"), never the port: of the ports
    // with our name, the newest is the one just registered.
    PortList inputs{
        jack_get_ports(client.handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)};
    // Points into inputs.names, so inputs must live until the last jack_connect.
    const char* ours = nullptr;
    jack_uuid_t newest = 0;
    for (const char** name = inputs.names; name != nullptr && *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client.handle, *name);
        if (port == nullptr || port_name != jack_port_short_name(port)) continue;
        if (ours == nullptr || jack_port_uuid(port) > newest) {
            ours = *name;
            newest = jack_port_uuid(port);
        }
    }
    if (ours == nullptr) {
        error = "our port \"" + port_name + "\" is not on the JACK server";
        return -1;
    }
    PortList sources{jack_get_ports(client.handle, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                    JackPortIsOutput | JackPortIsPhysical)};
    int connected = 0;
    for (const char** name = sources.names; name != nullptr && *name != nullptr; ++name) {
        const int rc = jack_connect(client.handle, *name, ours);
        if (rc == 0 || rc == EEXIST) ++connected;  // already connected counts as connected
    }
    return connected;
}

}  // namespace zarvo
