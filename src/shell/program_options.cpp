/*
 * Turns the command line into a ProgramOptions and decides whether the program ends there.
 * handle_command_line runs both halves: parse_program_args fills the options or throws
 * ProgramUsageError, then run_program_command answers a question or checks the chosen device. An
 * empty result lets the start go on. Otherwise the result is the exit code: 0 for an answered
 * question, 1 when the devices cannot be listed or the named one is absent, 2 for a usage error.
 */
#include "shell/program_options.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <string>

#include "audio/audio_devices.h"
#include "audio/audio_stream.h"

namespace zarvo {

namespace {

constexpr const char* kUsage =
    "usage: zarvo-fm [--audio-device NAME] [--buffer FRAMES] [--bend-range SEMITONES] "
    "[--no-midi] [--list-audio-devices] [--help] [--version]";

constexpr const char* kHelp =
    "Zarvo FM, a polyphonic three-operator FM synthesizer played from the computer keyboard\n"
    "or a MIDI keyboard.\n"
    "\n"
    "  --audio-device NAME    play through this device (a name from --list-audio-devices);\n"
    "                         default: the system's default output\n"
    "  --buffer FRAMES        play live with a device buffer of 64, 128, 256 or 512 frames\n"
    "                         (1.5 to 11.6 ms): notes and MIDI sound within a buffer or two;\n"
    "                         default: a steady queue of 512-frame blocks (about 50 ms)\n"
    "  --bend-range SEMITONES how far the MIDI pitch wheel bends, 0 to 24; default 2\n"
    "  --list-audio-devices   print the playback devices, one per line, and end\n"
    "  --no-midi              open no MIDI input port\n"
    "  --help                 print this help and end\n"
    "  --version              print the version and end\n"
    "\n"
    "MIDI: the program opens the input port \"Zarvo FM\" on the ALSA sequencer or, without the\n"
    "sequencer, on a running JACK server, and connects every MIDI keyboard plugged in at start\n"
    "to it.";

// The value of option `name` at args[i] ("--name VALUE" or "--name=VALUE"); advances i past it.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i,
                                        const std::string& name) {
    const std::string& a = args[i];
    // Both spellings give the same string: "--buffer 128" moves i onto the value, while
    // "--buffer=128" is cut after its first 9 characters. "--buffers" matches neither and ends as
    // an unknown option.
    if (a == name) {
        if (i + 1 >= args.size()) throw ProgramUsageError(name + " needs a value");
        // The next argument is taken whatever it looks like: "--buffer --no-midi" hands
        // "--no-midi" to the number parser, which refuses it.
        return args[++i];
    }
    if (a.starts_with(name + "=")) return a.substr(name.size() + 1);
    return std::nullopt;
}

int parse_live_buffer(const std::string& text) {
    const std::string choices = "--buffer takes 64, 128, 256 or 512 (frames), not '" + text + "'";
    std::size_t used = 0;
    int frames = 0;
    // stoi throws on text that starts with no number and on one too large for an int; both become
    // the same usage error.
    try {
        frames = std::stoi(text, &used);
    } catch (const std::exception&) {
        throw ProgramUsageError(choices);
    }
    // stoi stops at the first character that does not fit: "128x" gives 128 with used at 3 of 4
    // characters, so it is refused here.
    if (used != text.size() || !AudioStream::is_live_buffer_size(frames))
        throw ProgramUsageError(choices);
    return frames;
}

double parse_bend_range(const std::string& text) {
    const std::string range = "--bend-range takes 0 to 24 (semitones), not '" + text + "'";
    std::size_t used = 0;
    double semitones = 0.0;
    try {
        semitones = std::stod(text, &used);
    } catch (const std::exception&) {
        throw ProgramUsageError(range);
    }
    // The range test is negated so that "nan", which stod accepts, is refused too: its comparisons
    // are false.
    if (used != text.size() || !(semitones >= 0.0 && semitones <= 24.0))
        throw ProgramUsageError(range);
    return semitones;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    // Only the first name finds out empty and goes without the comma: A and B give "A", "B".
    for (const auto& name : names) out += (out.empty() ? "\"" : ", \"") + name + "\"";
    return out;
}

}  // namespace

ProgramOptions parse_program_args(const std::vector<std::string>& args) {
    ProgramOptions o;
    // Options are taken from left to right, so of a repeated one the last value counts.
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
        } else if (const auto frames = option_value(args, i, "--buffer")) {
            o.live_buffer = parse_live_buffer(*frames);
        } else if (const auto semitones = option_value(args, i, "--bend-range")) {
            o.bend_range = parse_bend_range(*semitones);
        } else if (a.starts_with("--")) {
            throw ProgramUsageError("unknown option '" + a + "'");
        }
        // Anything else belongs to the GUI toolkit.
    }
    // Catches "--audio-device=" as well as an empty separate argument. launch_program passes an
    // empty name when no device was chosen, so the two cases must not mix.
    if (o.audio_device && o.audio_device->empty())
        throw ProgramUsageError("--audio-device needs a device name");
    return o;
}

std::optional<int> run_program_command(const ProgramOptions& options, std::ostream& out,
                                       std::ostream& err) {
    // Help comes before version, and version before the device list; of several questions only the
    // first in this order is answered.
    if (options.help) {
        out << kUsage << "\n\n" << kHelp << std::endl;
        return 0;
    }
    if (options.version) {
        out << "Zarvo FM " << PROGRAM_VERSION << std::endl;
        return 0;
    }
    // A start without a device name returns before the devices are queried, so a failing query
    // cannot stop it.
    if (!options.list_audio_devices && !options.audio_device) return std::nullopt;

    std::string error;
    const auto devices = playback_device_names(error);
    if (!devices) {
        err << "zarvo-fm: error: cannot list the audio devices: " << error << std::endl;
        return 1;
    }
    // With both device options given, the list is printed and the name goes unchecked.
    if (options.list_audio_devices) {
        for (const auto& name : *devices) out << name << "\n";
        out.flush();
        return 0;
    }
    // The name must match a listed one exactly, including upper and lower case.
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
        // The assignment happens only after the whole parse succeeded; on an error the caller's
        // options keep their values.
        options = parse_program_args(args);
    } catch (const ProgramUsageError& e) {
        err << "zarvo-fm: error: " << e.what() << "\n" << kUsage << std::endl;
        return 2;
    }
    return run_program_command(options, out, err);
}

}  // namespace zarvo
