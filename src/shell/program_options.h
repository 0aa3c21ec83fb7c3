// The command line of zarvo-fm. Options that only answer a question (help, version, the device
// list) or that cannot be met (an unknown audio device) end the program before any window opens.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo {

inline constexpr const char* PROGRAM_VERSION = ZARVO_VERSION;  // the CMake project's version

struct ProgramOptions {
    bool help = false;
    bool version = false;
    bool list_audio_devices = false;
    bool midi = true;                         // --no-midi clears it
    std::optional<std::string> audio_device;  // SDL's name; none: the system's default
    // --buffer FRAMES: the live stream with this device buffer; 0: the queued stream.
    int live_buffer = 0;
    double bend_range = 2.0;  // --bend-range SEMITONES: the pitch wheel's reach, 0..24
};

class ProgramUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Our options start with "--" (and -h); any other argument is left to the GUI toolkit, which takes
// its own (-platform, -style ...). Throws ProgramUsageError on an unknown or incomplete option.
ProgramOptions parse_program_args(const std::vector<std::string>& args);

// Answers --help, --version and --list-audio-devices, and checks an --audio-device name against
// the devices SDL sees. Returns the exit code when the program ends here, nothing when it starts.
std::optional<int> run_program_command(const ProgramOptions& options, std::ostream& out,
                                       std::ostream& err);

// The whole command line up to the point where the window would open: parse, then answer.
std::optional<int> handle_command_line(const std::vector<std::string>& args,
                                       ProgramOptions& options, std::ostream& out,
                                       std::ostream& err);

}  // namespace zarvo
