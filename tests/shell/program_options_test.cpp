/*
 * Checks command-line handling at two levels. The first test calls the parser directly and looks
 * at the option fields it fills, their defaults and the ProgramUsageError it throws. The second
 * goes through handle_command_line with string streams in place of the console, so that it sees
 * the exit code and the text a user would get. No window is involved in either, but the device
 * cases depend on which audio devices SDL reports.
 */
#include "shell/program_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zarvo {
namespace {

TEST(ProgramOptions, ParsesOurOptionsAndLeavesTheToolkitItsOwn) {
    // The toolkit's "-platform" and its value come first, so the checks below also show that
    // parsing carries on past them.
    const auto o = parse_program_args(
        {"-platform", "offscreen", "--no-midi", "--audio-device", "USB Audio", "--version"});
    EXPECT_FALSE(o.midi);
    EXPECT_EQ(o.audio_device, "USB Audio");
    EXPECT_TRUE(o.version);
    EXPECT_FALSE(o.help);
    EXPECT_EQ(parse_program_args({"--audio-device=Speakers"}).audio_device, "Speakers");
    EXPECT_TRUE(parse_program_args({"-h"}).help);
    EXPECT_TRUE(parse_program_args({}).midi);
    EXPECT_EQ(parse_program_args({}).live_buffer, 0);
    EXPECT_EQ(parse_program_args({}).bend_range, 2.0);
    EXPECT_EQ(parse_program_args({"--buffer", "256"}).live_buffer, 256);
    EXPECT_EQ(parse_program_args({"--bend-range", "7.5"}).bend_range, 7.5);

    // A missing value, an empty value after "=" and unknown names all throw. "--list" is refused
    // too, so a shortened "--list-audio-devices" does not count as that option.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--audio-device"}, {"--audio-device="}, {"--midi-port", "x"}, {"--list"}}) {
        EXPECT_THROW(parse_program_args(bad), ProgramUsageError) << bad[0];
    }
}

struct CommandCase {
    std::vector<std::string> args;
    std::optional<int> exit_code;  // none: the program starts
    const char* out;               // expected standard output, or a part of it
    const char* err;               // a part of the error output
};

// Needs SDL's dummy audio driver (the test runner sets it), whose one device has this name.
TEST(ProgramOptions, AnswersBeforeAnyWindowOpens) {
    const char* dummy = "System audio output device";
    // Refused arguments exit with 2, while a well-formed request for an absent device exits with
    // 1. "--help" is repeated because each row can look for one piece of text.
    const CommandCase cases[] = {
        {{"--help"}, 0, "usage: zarvo-fm", ""},
        {{"--version"}, 0, "Zarvo FM 1.0\n", ""},
        {{"--list-audio-devices"}, 0, "System audio output device\n", ""},
        {{"--audio-device", dummy}, std::nullopt, "", ""},
        {{}, std::nullopt, "", ""},
        {{"--audio-device", "Nope"},
         1,
         "",
         "no audio device named \"Nope\"; the playback devices are: \"System audio output "
         "device\""},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"--help"}, 0, "--buffer FRAMES", ""},
        {{"--help"}, 0, "--bend-range SEMITONES", ""},
        {{"--buffer", "128"}, std::nullopt, "", ""},
        {{"--buffer=64"}, std::nullopt, "", ""},
        {{"--buffer", "100"}, 2, "", "--buffer takes 64, 128, 256 or 512 (frames), not '100'"},
        {{"--buffer", "128x"}, 2, "", "takes 64, 128, 256 or 512"},
        {{"--buffer", "-128"}, 2, "", "takes 64, 128, 256 or 512"},
        {{"--buffer"}, 2, "", "--buffer needs a value"},
        {{"--bend-range", "12"}, std::nullopt, "", ""},
        {{"--bend-range=0"}, std::nullopt, "", ""},
        {{"--bend-range", "25"}, 2, "", "--bend-range takes 0 to 24 (semitones), not '25'"},
        {{"--bend-range", "nan"}, 2, "", "takes 0 to 24"},
    };
    for (const auto& c : cases) {
        ProgramOptions options;
        std::ostringstream out, err;
        EXPECT_EQ(handle_command_line(c.args, options, out, err), c.exit_code)
            << (c.args.empty() ? "" : c.args[0]);
        const std::string expected_out = c.out;
        // A trailing newline in the expected text asks for an exact match; without it the text may
        // stand anywhere in the output. "Zarvo FM 1.0\n" must therefore be everything printed,
        // while "usage: zarvo-fm" is just a part.
        if (!expected_out.empty() && expected_out.back() == '\n') {
            EXPECT_EQ(out.str(), expected_out);  // the whole output
        } else {
            EXPECT_NE(out.str().find(expected_out), std::string::npos) << out.str();
        }
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // An empty expected error matches any output in the search above, so silence on starting
        // or on success is demanded separately here.
        if (!c.exit_code || *c.exit_code == 0) {
            EXPECT_EQ(err.str(), "");
        }
    }
}

}  // namespace
}  // namespace zarvo
