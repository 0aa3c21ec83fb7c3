// The connect step on the ALSA sequencer: RtMidi opens our input port but connects it to one
// source at most, so every hardware MIDI source present at start is subscribed to it here.
#pragma once

#include <string>
#include <vector>

namespace zarvo {

// One port as the sequencer lists it; capability and type are the sequencer's bit sets.
struct SeqPortInfo {
    int client = 0;
    int port = 0;
    unsigned capability = 0;
    unsigned type = 0;
    std::string name;
};

// A port that a keyboard, pad or interface plays into and that others may read: hardware, readable
// by subscription, exported, not the system client's timer or announcements, not our own.
bool is_hardware_source(const SeqPortInfo& port, int own_client);

// Connects every hardware source to the port `port_name` that this process opened; returns the
// number connected, or -1 with `error` set when the sequencer cannot be used.
int connect_hardware_sources(const std::string& port_name, std::string& error);

}  // namespace zarvo
