/*
 * Checks which ALSA sequencer ports count as hardware sources to connect to. Each case gives a
 * port's numbers, capability bits, type bits and name, and is_hardware_source judges it against
 * the test's own client number.
 */
#include "midi/alsa_sources.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(AlsaSources, OnlyReadableExportedHardwarePortsOfOthersAreConnected) {
    // A source needs both bits: port 3 of client 24 has the first alone and is refused.
    constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    constexpr unsigned usb_keyboard = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
    constexpr int own = 130;
    struct Case {
        SeqPortInfo port;
        bool connect;
    };
    // The ports of clients 0 and 130 have the readable bits and hardware type of a keyboard, so
    // those bits alone must not decide.
    const Case cases[] = {
        {{24, 0, readable | SND_SEQ_PORT_CAP_WRITE, usb_keyboard, "Keystation MIDI 1"}, true},
        {{24, 1, readable, usb_keyboard | SND_SEQ_PORT_TYPE_PORT, "Interface Port 2"}, true},
        {{24, 2, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, usb_keyboard, "out only"},
         false},
        {{24, 3, SND_SEQ_PORT_CAP_READ, usb_keyboard, "not subscribable"}, false},
        {{24, 4, readable | SND_SEQ_PORT_CAP_NO_EXPORT, usb_keyboard, "private"}, false},
        {{0, 1, readable, usb_keyboard, "Announce"}, false},
        {{14, 0, readable, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE,
          "Midi Through"},
         false},
        {{129, 0, readable, SND_SEQ_PORT_TYPE_APPLICATION, "another program"}, false},
        {{own, 0, readable, usb_keyboard, "Zarvo FM"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_hardware_source(c.port, own), c.connect) << c.port.name;
}

}  // namespace
}  // namespace zarvo
