#include "midi/midi_input.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <span>

#include "midi/alsa_sources.h"
#include "midi/jack_midi_port.h"
#include "midi/jack_sources.h"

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
    QuietProbe quiet;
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
    QuietProbe quiet;
    jack_status_t status{};
    jack_client_t* client = open_jack_client("Zarvo FM probe", status);
    if (client == nullptr) {
        error = (status & JackServerFailed) ? "no JACK server running"
                                            : "the JACK server refused a client (status " +
                                                  std::to_string(static_cast<int>(status)) + ")";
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
    // RtMidi stops its thread, and our JACK reader its client and thread, before the handler goes.
    port_.reset();
    jack_port_.reset();
}

bool MidiInput::open(std::string& error, MidiSystems systems) {
    std::string alsa_error = "ALSA sequencer not tried";
    std::string jack_error = "JACK not tried";
    if (systems.alsa && alsa_sequencer_present(alsa_error) &&
        open_port(Backend::alsa, alsa_error)) {
        backend_ = Backend::alsa;
        // The port stands even if the connect step fails: it can still be connected by hand.
        connected_sources_ = connect_hardware_sources(port_name, connect_error_);
        return true;
    }
    if (systems.jack && jack_server_running(jack_error) && open_port(Backend::jack, jack_error)) {
        backend_ = Backend::jack;
        connected_sources_ = connect_jack_hardware_sources(port_name, connect_error_);
        return true;
    }
    error = alsa_error + "; " + jack_error;
    return false;
}

bool MidiInput::open_port(Backend backend, std::string& error) {
    if (backend == Backend::jack) {
        auto port = std::make_unique<JackMidiPort>(handler_);
        if (!port->open(port_name, port_name, error)) {
            error = "JACK: " + error;
            return false;
        }
        jack_port_ = std::move(port);
        return true;
    }
    const std::string system = "ALSA sequencer: ";
    try {
        rtmidi_error_.clear();
        auto port = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, port_name);
        port->setErrorCallback(&remember_error, &rtmidi_error_);
        // The sequencer carries a SysEx as events of its own, which RtMidi drops whole here, so
        // an unfinished one cannot join the channel messages behind it.
        port->ignoreTypes(true, true, true);
        port->setCallback(&MidiInput::on_bytes, this);
        port->openVirtualPort(port_name);
        if (!rtmidi_error_.empty()) {
            error = system + rtmidi_error_;
            return false;
        }
        port_ = std::move(port);
        return true;
    } catch (const RtMidiError& e) {
        error = system + e.getMessage();
        return false;
    }
}

void MidiInput::on_bytes(double /*delta_seconds*/, std::vector<unsigned char>* bytes, void* self) {
    auto& input = *static_cast<MidiInput*>(self);
    if (bytes == nullptr) return;
    const auto received = Clock::now();
    input.parser_.feed(std::span<const std::uint8_t>(bytes->data(), bytes->size()),
                       [&](const MidiMessage& m) { input.handler_(m, received); });
}

}  // namespace zarvo
