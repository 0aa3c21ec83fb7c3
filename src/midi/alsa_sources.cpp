/*
 * Subscribes hardware MIDI sources to a port this process already has on the ALSA sequencer.
 * connect_hardware_sources() opens a short-lived client, looks up the destination address by port
 * name and process, then lists the ports again and subscribes each one that passes
 * is_hardware_source(). The subscriptions outlast that client, because the sequencer keeps them
 * between the two ports. The destination port has to be open before the call.
 */
#include "midi/alsa_sources.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <memory>

namespace zarvo {

namespace {

using SeqHandle = std::unique_ptr<snd_seq_t, decltype(&snd_seq_close)>;

std::vector<SeqPortInfo> list_ports(snd_seq_t* seq) {
    std::vector<SeqPortInfo> ports;
    snd_seq_client_info_t* client_info = nullptr;
    snd_seq_port_info_t* port_info = nullptr;
    snd_seq_client_info_alloca(&client_info);
    snd_seq_port_info_alloca(&port_info);
    // Each query finds the next number above the one stored, so starting at -1 includes client 0;
    // the port number is reset the same way for every client.
    snd_seq_client_info_set_client(client_info, -1);
    while (snd_seq_query_next_client(seq, client_info) >= 0) {
        const int client = snd_seq_client_info_get_client(client_info);
        snd_seq_port_info_set_client(port_info, client);
        snd_seq_port_info_set_port(port_info, -1);
        while (snd_seq_query_next_port(seq, port_info) >= 0) {
            ports.push_back({client, snd_seq_port_info_get_port(port_info),
                             snd_seq_port_info_get_capability(port_info),
                             snd_seq_port_info_get_type(port_info),
                             snd_seq_port_info_get_name(port_info)});
        }
    }
    return ports;
}

// The client of this process that owns a port named `port_name` (RtMidi's own client).
bool find_own_port(snd_seq_t* seq, const std::string& port_name, snd_seq_addr_t& address) {
    snd_seq_client_info_t* client_info = nullptr;
    snd_seq_client_info_alloca(&client_info);
    for (const SeqPortInfo& p : list_ports(seq)) {
        if (p.name != port_name) continue;
        if (snd_seq_get_any_client_info(seq, p.client, client_info) < 0) continue;
        // Kernels that do not tell a client's process give -1: then the port's name decides.
        const int pid = snd_seq_client_info_get_pid(client_info);
        // A second running instance can have a port of the same name; its process id tells it
        // apart.
        if (pid >= 0 && pid != static_cast<int>(getpid())) continue;
        address.client = static_cast<unsigned char>(p.client);
        address.port = static_cast<unsigned char>(p.port);
        return true;
    }
    return false;
}

}  // namespace

bool is_hardware_source(const SeqPortInfo& p, int own_client) {
    // Both bits are needed: a port with only SND_SEQ_PORT_CAP_READ masks to that one bit, which
    // differs from readable, and is refused.
    constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    return p.client != SND_SEQ_CLIENT_SYSTEM && p.client != own_client &&
           (p.capability & readable) == readable && !(p.capability & SND_SEQ_PORT_CAP_NO_EXPORT) &&
           (p.type & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
}

int connect_hardware_sources(const std::string& port_name, std::string& error) {
    snd_seq_t* raw = nullptr;
    if (const int rc = snd_seq_open(&raw, "default", SND_SEQ_OPEN_DUPLEX, 0); rc < 0) {
        error = snd_strerror(rc);
        return -1;
    }
    // Owns the handle from here, so each return below closes the client.
    SeqHandle seq(raw, &snd_seq_close);
    snd_seq_set_client_name(seq.get(), "Zarvo FM connector");
    snd_seq_addr_t destination{};
    if (!find_own_port(seq.get(), port_name, destination)) {
        error = "our port \"" + port_name + "\" is not on the sequencer";
        return -1;
    }
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_dest(subscription, &destination);
    int connected = 0;
    for (const SeqPortInfo& p : list_ports(seq.get())) {
        // Leaving out the destination's client keeps our own ports from being wired back to our
        // input.
        if (!is_hardware_source(p, destination.client)) continue;
        const snd_seq_addr_t source{static_cast<unsigned char>(p.client),
                                    static_cast<unsigned char>(p.port)};
        snd_seq_port_subscribe_set_sender(subscription, &source);
        // Already connected (by a patchbay, say) counts as connected.
        if (snd_seq_get_port_subscription(seq.get(), subscription) == 0 ||
            snd_seq_subscribe_port(seq.get(), subscription) == 0)
            ++connected;
    }
    // 0 is a normal result: no source was found, or none could be subscribed, and error is left
    // untouched.
    return connected;
}

}  // namespace zarvo
