#include "midi/midi_input.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <span>

#include "midi/alsa_sources.h"

namespace zarvo {

namespace {

// While a system is only being probed its libraries stay quiet: their complaints about a missing
// sequencer or server would otherwise land on the console beside our own one line.
std::atomic<bool> quiet_probe{false};

void jack_message(const char* text) {
    if (!quiet_probe) std::fprintf(stderr, "%s\n", text);
}

void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

struct QuietProbe {
    QuietProbe() {
        quiet_probe = true;
        snd_lib_error_set_handler(&silent_alsa_error);
        jack_set_error_function(&jack_message);
        jack_set_info_function(&jack_message);
    }
    ~QuietProbe() {
        snd_lib_error_set_handler(nullptr);
        quiet_probe = false;
    }
};

bool alsa_sequencer_present(std::string& error) {
    snd_seq_t* seq = nullptr;
    if (const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0); rc < 0) {
        error = std::string("no ALSA sequencer (") + snd_strerror(rc) + ")";
        return false;
    }
    snd_seq_close(seq);
    return true;
}

// Never starts a server: a synthesizer that quietly launches JACK would take the sound card.
bool jack_server_running(std::string& error) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Zarvo FM probe", JackNoStartServer, &status);
    if (client == nullptr) {
        error = "no JACK server running";
        return false;
    }
    jack_client_close(client);
    return true;
}

void remember_error(RtMidiError::Type, const std::string& text, void* self) {
    *static_cast<std::string*>(self) = text;
}

}  // namespace

MidiInput::MidiInput(Handler handler) : handler_(std::move(handler)) {}

MidiInput::~MidiInput() {
    port_.reset();  // RtMidi stops its thread or JACK client here, before the handler goes
}

bool MidiInput::open(std::string& error, MidiSystems systems) {
    std::string alsa_error = "ALSA sequencer not tried";
    std::string jack_error = "JACK not tried";
    if (systems.alsa && open_alsa(alsa_error)) return true;
    if (systems.jack && open_jack(jack_error)) return true;
    error = alsa_error + "; " + jack_error;
    return false;
}

bool MidiInput::open_alsa(std::string& error) {
    {
        QuietProbe quiet;
        if (!alsa_sequencer_present(error)) return false;
    }
    try {
        rtmidi_error_.clear();
        auto port = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, port_name);
        port->setErrorCallback(&remember_error, &rtmidi_error_);
        port->setCallback(&MidiInput::on_bytes, this);
        port->openVirtualPort(port_name);
        if (!rtmidi_error_.empty()) {
            error = "ALSA sequencer: " + rtmidi_error_;
            return false;
        }
        port_ = std::move(port);
    } catch (const RtMidiError& e) {
        error = "ALSA sequencer: " + e.getMessage();
        return false;
    }
    backend_ = Backend::alsa;
    std::string connect_error;
    connected_sources_ = connect_hardware_sources(port_name, connect_error);
    if (connected_sources_ < 0) {
        // The port stands and can be connected by hand; only the automatic step failed.
        std::fprintf(stdout, "MIDI: could not connect the hardware sources: %s\n",
                     connect_error.c_str());
        std::fflush(stdout);
        connected_sources_ = 0;
    }
    return true;
}

bool MidiInput::open_jack(std::string& error) {
    {
        QuietProbe quiet;
        if (!jack_server_running(error)) return false;
    }
    try {
        rtmidi_error_.clear();
        auto port = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, port_name);
        port->setErrorCallback(&remember_error, &rtmidi_error_);
        port->setCallback(&MidiInput::on_bytes, this);
        port->openVirtualPort(port_name);
        if (!rtmidi_error_.empty()) {
            error = "JACK: " + rtmidi_error_;
            return false;
        }
        port_ = std::move(port);
    } catch (const RtMidiError& e) {
        error = "JACK: " + e.getMessage();
        return false;
    }
    backend_ = Backend::jack;
    return true;
}

void MidiInput::on_bytes(double /*delta_seconds*/, std::vector<unsigned char>* bytes, void* self) {
    auto& input = *static_cast<MidiInput*>(self);
    if (bytes == nullptr) return;
    const auto received = Clock::now();
    input.parser_.feed(std::span<const std::uint8_t>(bytes->data(), bytes->size()),
                       [&](const MidiMessage& m) { input.handler_(m, received); });
}

}  // namespace zarvo
