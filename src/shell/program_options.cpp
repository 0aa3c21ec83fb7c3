#include "shell/program_options.h"

#include <algorithm>
#include <ostream>

#include "audio/audio_devices.h"

namespace zarvo {

namespace {

constexpr const char* kUsage =
    "usage: zarvo-fm [--audio-device NAME] [--no-midi] [--list-audio-devices] [--help] "
    "[--version]";

constexpr const char* kHelp =
    "Zarvo FM, a polyphonic three-operator FM synthesizer played from the computer keyboard\n"
    "or a MIDI keyboard.\n"
    "\n"
    "  --audio-device NAME    play through this device (a name from --list-audio-devices);\n"
    "                         default: the system's default output\n"
    "  --list-audio-devices   print the playback devices, one per line, and end\n"
    "  --no-midi              open no MIDI input port\n"
    "  --help                 print this help and end\n"
    "  --version              print the version and end\n"
    "\n"
    "MIDI: the program opens the input port \"Zarvo FM\" on the ALSA sequencer or, without the\n"
    "sequencer, on a running JACK server, and connects every MIDI keyboard plugged in at start\n"
    "to it.";

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "\"" : ", \"") + name + "\"";
    return out;
}

}  // namespace

ProgramOptions parse_program_args(const std::vector<std::string>& args) {
    ProgramOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--list-audio-devices")
            o.list_audio_devices = true;
        else if (a == "--no-midi")
            o.midi = false;
        else if (a == "--audio-device") {
            if (i + 1 >= args.size()) throw ProgramUsageError("--audio-device needs a device name");
            o.audio_device = args[++i];
        } else if (a.starts_with("--audio-device=")) {
            o.audio_device = a.substr(std::string("--audio-device=").size());
        } else if (a.starts_with("--")) {
            throw ProgramUsageError("unknown option '" + a + "'");
        }
        // Anything else belongs to the GUI toolkit.
    }
    if (o.audio_device && o.audio_device->empty())
        throw ProgramUsageError("--audio-device needs a device name");
    return o;
}

std::optional<int> run_program_command(const ProgramOptions& options, std::ostream& out,
                                       std::ostream& err) {
    if (options.help) {
        out << kUsage << "\n\n" << kHelp << std::endl;
        return 0;
    }
    if (options.version) {
        out << "Zarvo FM " << PROGRAM_VERSION << std::endl;
        return 0;
    }
    if (!options.list_audio_devices && !options.audio_device) return std::nullopt;

    std::string error;
    const auto devices = playback_device_names(error);
    if (!devices) {
        err << "zarvo-fm: error: cannot list the audio devices: " << error << std::endl;
        return 1;
    }
    if (options.list_audio_devices) {
        for (const auto& name : *devices) out << name << "\n";
        out.flush();
        return 0;
    }
    if (std::find(devices->begin(), devices->end(), *options.audio_device) == devices->end()) {
        err << "zarvo-fm: error: no audio device named \"" << *options.audio_device << "\"; ";
        if (devices->empty())
            err << "no playback device is available" << std::endl;
        else
            err << "the playback devices are: " << quoted_list(*devices) << std::endl;
        return 1;
    }
    return std::nullopt;
}

std::optional<int> handle_command_line(const std::vector<std::string>& args,
                                       ProgramOptions& options, std::ostream& out,
                                       std::ostream& err) {
    try {
        options = parse_program_args(args);
    } catch (const ProgramUsageError& e) {
        err << "zarvo-fm: error: " << e.what() << "\n" << kUsage << std::endl;
        return 2;
    }
    return run_program_command(options, out, err);
}

}  // namespace zarvo
