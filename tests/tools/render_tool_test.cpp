// The offline renderer: score parsing, its command line and error handling, its output files and
// a few golden renders.
//
// Golden renders live in tests/tools/data as <name>.f32 (raw little-endian float32, as --raw
// writes). After an intended change of the sound, regenerate them with
//     ZARVO_UPDATE_GOLDEN=1 build/tests/tools/zarvo_tools_tests --gtest_filter='*Golden*'
// and check the new files in. They are compared with a tolerance, not bit for bit: feedback
// patches are chaotic, and a rounding difference grows over a long render.
#include "render_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

const fs::path kData = ZARVO_TEST_DATA_DIR;

// Reads the whole file unchanged. A file that cannot be opened gives an empty string and no error,
// so callers check the size before they index into the result.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's content. The stream is a temporary, closed at the end of the statement, so
// the tool can read the file right afterwards.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Decodes little-endian float32 data. Each word is put together byte by byte, so the result
// doesn't depend on the byte order of the machine. One to three bytes left over at the end are
// dropped by the division.
std::vector<float> floats_of(const std::string& bytes) {
    std::vector<float> v(bytes.size() / 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b]))
                 << (8 * b);
        std::memcpy(&v[i], &w, 4);
    }
    return v;
}

// The caller must make sure that at + 3 is inside the string. The step through unsigned char
// prevents sign extension: 44 AC 00 00 gives 0xAC44 = 44100, while a negative AC would set all the
// upper bits.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + b])) << (8 * b);
    return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}

struct ToolRun {
    int code;
    std::string out, err;
};
ToolRun run_tool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = run_render_tool(args, out, err);
    return {code, out.str(), err.str()};
}

// Gives each test its own scratch folder. dir is initialised from scratch, and members are
// initialised in the order of their declaration, so scratch has to stay above it.
class RenderToolTest : public ::testing::Test {
  protected:
    zarvo::testing::TempFolder scratch;
    fs::path dir = scratch.path();
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// ---------------------------------------------------------------------------------------------
// Score

TEST(RenderScore, ParsesEventsAndSkipsBlankAndCommentLines) {
    const std::string text =
        "# a comment\n"
        "\n"
        "   \t\n"
        "  # indented comment\n"
        "0 on z 261.63\n"
        "\t3   off   z  \r\n"
        "12 on bracketleft 4.4e2\n"
        "007 off bracketleft\n"
        "8 on top 22049.99";  // just below half the sample rate; no final line break
    const auto events = parse_score(text, "s.txt");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].block, 0);
    EXPECT_TRUE(events[0].note_on);
    EXPECT_EQ(events[0].key, "z");
    EXPECT_EQ(events[0].freq, 261.63);
    EXPECT_EQ(events[0].line, 5);
    EXPECT_EQ(events[1].block, 3);
    EXPECT_FALSE(events[1].note_on);
    EXPECT_EQ(events[1].key, "z");
    EXPECT_EQ(events[2].freq, 440.0);
    EXPECT_EQ(events[2].key, "bracketleft");
    EXPECT_EQ(events[3].block, 7);
    EXPECT_EQ(events[3].line, 8);
    EXPECT_EQ(events[4].freq, 22049.99);
}

TEST(RenderScore, BadLinesNameFileAndLine) {
    // Each line must be refused with a message that contains its says text. The limit of the last
    // two is half the sample rate and is exclusive, so 22050 itself fails.
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"-1 on z 440", "negative block"},
        {"x on z 440", "not a whole number"},
        {"1.5 on z 440", "not a whole number"},
        {"99999999999999999999 on z 440", "too large"},
        {"1 on z", "expected 'BLOCK on KEY FREQ'"},
        {"1 on z 440 extra", "expected 'BLOCK on KEY FREQ'"},
        {"1 off", "expected"},
        {"1 off z 440", "expected 'BLOCK off KEY'"},
        {"1 play z 440", "expected"},
        {"1 ON z 440", "expected"},
        {"on z 440", "expected"},
        {"1 on z abc", "frequency"},
        {"1 on z -440", "frequency"},
        {"1 on z 0", "frequency"},
        {"1 on z nan", "frequency"},
        {"1 on z inf", "frequency"},
        {"1 on z 1e308", "not below 22050 Hz"},
        {"1 on z 22050", "not below 22050 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parse_score(std::string("# ok\n0 on a 100\n") + c.line + "\n1 off a\n", "my.score");
            ADD_FAILURE() << "accepted";
        } catch (const RenderInputError& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind("my.score:3: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
            EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        }
    }
    // A huge line with control characters is quoted short and escaped.
    try {
        // 80 characters of the line are quoted: 2 for '0 ', 1 for the escape character, 3 for
        // '[2J' and 74 of the x's. The limit counts characters before escaping, as the escape
        // character takes four in the message.
        parse_score("0 \x1b[2J" + std::string(10'000'000, 'x') + "\n", "my.score");
        ADD_FAILURE() << "accepted";
    } catch (const RenderInputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "my.score:1: expected 'BLOCK on KEY FREQ' or 'BLOCK off KEY', got '0 \\x1b[2J" +
                      std::string(74, 'x') + "...'");
    }
}

// ---------------------------------------------------------------------------------------------
// Command line and bad input

TEST_F(RenderToolTest, BadInputFailsWithOneLineAndWritesNothing) {
    write_text(path("good.txt"), "0 on z 220\n");
    write_text(path("bad.txt"), "0 on z 220\n\n2 on x\n");
    write_text(path("negative.txt"), "-2 on z 220\n");
    write_text(path("notjson.json"), "{\n  \"vol\": 0.5,\n  oops\n}\n");
    // A plain open of a FIFO for reading blocks until a writer comes, and none does here. The tool
    // has to look at the file type first, or this test would hang.
    ASSERT_EQ(::mkfifo(path("fifo.txt").c_str(), 0600), 0);
    const std::string good = path("good.txt");
    // Exit code 2 stands for a wrong command line, 1 for files that cannot be read, parsed or
    // written. The file named twice is spelt with an extra '/./', so comparing the two arguments
    // as text would miss it.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string says;  // a part of the error line
    } cases[] = {
        {"missing score file", {"--score", path("none.txt"), "--blocks", "2"}, 1, path("none.txt")},
        {"score is a folder", {"--score", dir.string(), "--blocks", "2"}, 1, dir.string()},
        {"malformed score line",
         {"--score", path("bad.txt"), "--blocks", "2"},
         1,
         path("bad.txt") + ":3:"},
        {"negative block",
         {"--score", path("negative.txt"), "--blocks", "2"},
         1,
         path("negative.txt") + ":1: negative block"},
        {"missing preset",
         {"--preset", path("none.json"), "--score", good, "--blocks", "2"},
         1,
         path("none.json")},
        {"score is a FIFO",
         {"--score", path("fifo.txt"), "--blocks", "2"},
         1,
         "score " + path("fifo.txt") + ": Not a regular file"},
        {"preset is a device",
         {"--preset", "/dev/zero", "--score", good, "--blocks", "2"},
         1,
         "preset /dev/zero: Not a regular file"},
        {"preset not JSON",
         {"--preset", path("notjson.json"), "--score", good, "--blocks", "2"},
         1,
         path("notjson.json") + ": not JSON: "},
        {"no --score", {"--blocks", "2"}, 2, "--score"},
        {"no --blocks", {"--score", good}, 2, "--blocks"},
        {"non-numeric --blocks", {"--score", good, "--blocks", "ten"}, 2, "'ten'"},
        {"negative --blocks", {"--score", good, "--blocks", "-1"}, 2, "'-1'"},
        {"bad --seed", {"--score", good, "--blocks", "1", "--seed", "1.5"}, 2, "--seed"},
        {"option without value", {"--score", good, "--blocks"}, 2, "--blocks needs a value"},
        {"unknown option", {"--score", good, "--blocks", "1", "--loud"}, 2, "'--loud'"},
        {"one file named twice",
         {"--score", good, "--blocks", "1", "--raw", dir.string() + "/./out.wav"},
         2,
         "--wav and --raw name the same file"},
        {"output folder takes no file",
         {"--score", good, "--blocks", "1", "--raw", "/proc/o.f32"},
         1,
         "output /proc/o.f32: cannot create a file in /proc"},
        {"output folder missing",
         {"--score", good, "--blocks", "1", "--wav", path("no/such/out.wav")},
         1,
         "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outputs first, so a case's own --wav replaces them and its last argument stays last.
        std::vector<std::string> args = {"--wav", path("out.wav"), "--raw", path("out.f32")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = run_tool(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.rfind("zarvo-render: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Both outputs must be absent even when just one of them is at fault: with --raw in /proc
        // the --wav path is usable, yet no WAV may appear.
        EXPECT_FALSE(fs::exists(path("out.wav")));
        EXPECT_FALSE(fs::exists(path("out.f32")));
        // No temporary files left behind either.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
    // The JSON error carries the line of the fault.
    const ToolRun r =
        run_tool({"--preset", path("notjson.json"), "--score", good, "--blocks", "1"});
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

TEST_F(RenderToolTest, WavHoldsTheTruncatedRawSamplesBehindACanonicalHeader) {
    write_text(path("s.txt"), "0 on z 220\n0 on x 330\n5 off z\n");
    const ToolRun r = run_tool({"--score", path("s.txt"), "--blocks", "12", "--seed", "3", "--wav",
                                path("o.wav"), "--raw", path("o.f32")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<float> raw = floats_of(read_bytes(path("o.f32")));
    const std::string wav = read_bytes(path("o.wav"));
    // A block is 1024 floats, 512 frames of two channels, so 12 blocks give 12288 samples and a
    // WAV of 44 + 24576 = 24620 bytes. Both sizes are asserted because the code below indexes into
    // the data.
    ASSERT_EQ(raw.size(), 12u * 1024u);
    ASSERT_EQ(wav.size(), 44u + 2u * raw.size());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);     // fmt chunk size
    EXPECT_EQ(le16(wav, 20), 1);       // PCM
    EXPECT_EQ(le16(wav, 22), 2);       // channels
    EXPECT_EQ(le32(wav, 24), 44100u);  // frames per second
    EXPECT_EQ(le32(wav, 28), 44100u * 4u);
    EXPECT_EQ(le16(wav, 32), 4);   // bytes per frame
    EXPECT_EQ(le16(wav, 34), 16);  // bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), 2u * raw.size());

    double peak = 0.0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Within ±1 the scaled value stays within ±32767, so the cast to int16_t below can't
        // overflow.
        ASSERT_LE(std::fabs(raw[i]), 1.0f);
        peak = std::max(peak, static_cast<double>(std::fabs(raw[i])));
        // Truncation goes toward zero for both signs: 0.5 × 32767 = 16383.5 gives 16383, and -0.5
        // gives -16383. A writer that rounds would store 16384 and fail.
        const auto expected =
            static_cast<std::int16_t>(std::trunc(static_cast<double>(raw[i]) * 32767.0));
        ASSERT_EQ(static_cast<std::int16_t>(le16(wav, 44 + 2 * i)), expected) << "sample " << i;
    }
    // Without this a silent render would pass the sample checks above, as zeros match zeros.
    EXPECT_GT(peak, 0.05);
}

TEST_F(RenderToolTest, NothingToPlayGivesSilenceAndLateEventsAreReported) {
    write_text(path("s.txt"), "# nothing before block 4\n4 on z 220\n9 off z\n");
    // Three blocks are 0 to 2, so both events, at blocks 4 and 9, come too late. The tool still
    // succeeds and gives a warning with the line of the first late event and their number.
    const ToolRun r = run_tool({"--score", path("s.txt"), "--blocks", "3", "--raw", path("o.f32")});
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("warning: " + path("s.txt") + ":2: 2 event(s)"), std::string::npos)
        << r.err;
    const auto raw = floats_of(read_bytes(path("o.f32")));
    ASSERT_EQ(raw.size(), 3u * 1024u);
    for (float x : raw) ASSERT_EQ(x, 0.0f);

    // Zero blocks is a valid length, unlike -1 in the bad input test: the result is a WAV of its
    // 44-byte header alone.
    const ToolRun zero =
        run_tool({"--score", path("s.txt"), "--blocks", "0", "--wav", path("z.wav")});
    ASSERT_EQ(zero.code, 0);
    EXPECT_EQ(read_bytes(path("z.wav")).size(), 44u);
}

TEST_F(RenderToolTest, PresetFormsLoadAlike) {
    // The same sound as a "settings" member and as an older flat file with older key names.
    write_text(path("s.txt"), "0 on z 220\n0 on x 330\n");
    write_text(path("new.json"),
               "{\"settings\": {\"vol\": 0.4, \"algorithm\": 5, \"delay_time1\": 80.0, "
               "\"delay_mix\": 0.3, \"delay_link\": true, \"lfo_target\": \"Main Filter\", "
               "\"lfo_depth\": 0.5, \"lfo_freq\": 6.0}, \"metadata\": {\"name\": \"new\"}}");
    // Equal output below requires that master_volume wins over vol, that 5.7 counts as algorithm
    // 5, that the string "0.3" is read as a number, and that the null and the unknown key are
    // passed over without a warning.
    write_text(path("old.json"),
               "{\"master_volume\": 0.4, \"vol\": 0.9, \"algorithm\": 5.7, \"delay_time1_ms\": 80, "
               "\"delay_mix\": \"0.3\", \"delay_linked\": true, \"lfo_target\": \"Main Filter\", "
               "\"lfo_depth\": 0.5, \"lfo_freq\": 6, \"osc1_amp\": null, \"no_such\": 3}");
    RenderOptions o;
    o.score_path = path("s.txt");
    o.blocks = 30;
    o.seed = 5;
    std::ostringstream warnings;
    // The renders share one options object with the same score, length and seed, so a difference
    // in the sound comes from the preset.
    const auto defaults = render_to_samples(o, warnings);
    o.preset_path = path("new.json");
    const auto from_settings = render_to_samples(o, warnings);
    o.preset_path = path("old.json");
    const auto from_flat = render_to_samples(o, warnings);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(from_flat, from_settings);
    // If both presets were ignored, the comparison above would hold as well; this rules that out.
    EXPECT_NE(from_settings, defaults);

    // Valid JSON that is no preset object loads nothing, like the dashboard, but says so.
    write_text(path("list.json"), "[1, 2, 3]");
    o.preset_path = path("list.json");
    EXPECT_EQ(render_to_samples(o, warnings), defaults);
    EXPECT_NE(warnings.str().find("not a preset object"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Golden renders

struct GoldenCase {
    const char* name;  // <name>.f32 in the data folder
    const char* score;
    const char* preset;  // "" for the defaults
    // 86 blocks of 512 frames are 44032 frames, just under one second at 44100 frames per second.
    long long blocks;
    std::uint64_t seed;
};

TEST(RenderGolden, RendersMatchTheStoredOnes) {
    const GoldenCase cases[] = {
        {"chord", "chord.score", "", 86, 1},
        {"heavy", "heavy.score", "heavy.json", 86, 7},
        {"arp_glide", "arp_glide.score", "arp_glide.json", 86, 11},
    };
    // Tests for presence alone: with the variable set to 0 or to nothing, the files are rewritten
    // too.
    const bool update = std::getenv("ZARVO_UPDATE_GOLDEN") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions o;
        o.score_path = (kData / c.score).string();
        if (*c.preset) o.preset_path = (kData / c.preset).string();
        o.blocks = c.blocks;
        o.seed = c.seed;
        std::ostringstream warnings;
        const auto got = render_to_samples(o, warnings);
        EXPECT_EQ(warnings.str(), "");
        const fs::path golden = kData / (std::string(c.name) + ".f32");
        // An update run stores each render and goes on without comparing, so a normal run has to
        // follow to check the new files.
        if (update) {
            std::string bytes(got.size() * 4, '\0');
            for (std::size_t i = 0; i < got.size(); ++i) {
                std::uint32_t w;
                std::memcpy(&w, &got[i], 4);
                // Low byte first, the reverse of floats_of: 1.0f is 0x3F800000 and is stored as 00
                // 00 80 3F.
                for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(w >> (8 * b));
            }
            write_text(golden, bytes);
            continue;
        }
        const auto want = floats_of(read_bytes(golden));
        // A missing file reads as empty and fails here. ASSERT leaves the test before the loop
        // could index past the end of want, so later cases aren't compared in that run.
        ASSERT_EQ(got.size(), want.size()) << "missing or stale " << golden;
        double worst = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - want[i]));
            energy += static_cast<double>(want[i]) * want[i];
        }
        // The largest difference of a single sample counts, not an average. 1e-5 is about a third
        // of one 16-bit step, 1/32767 ≈ 3.05e-5.
        EXPECT_LT(worst, 1e-5);
        // Sum of squares over the stored samples. With 86 × 1024 = 88064 of them, 1.0 corresponds
        // to a root mean square of about 0.0034.
        EXPECT_GT(energy, 1.0) << "a golden render of silence guards nothing";
    }
}

}  // namespace
}  // namespace zarvo
