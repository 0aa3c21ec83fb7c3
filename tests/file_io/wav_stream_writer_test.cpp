#include "file_io/wav_stream_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "file_io/wav_file.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<std::int16_t>(i * 37 - 20000);
    return s;
}

// Samples and container of a file as libsndfile reads it.
struct ReadBack {
    int format = 0;
    std::vector<std::int16_t> samples;
};
ReadBack read_back(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    ReadBack r{info.format & SF_FORMAT_TYPEMASK,
               std::vector<std::int16_t>(static_cast<std::size_t>(info.frames * info.channels))};
    sf_read_short(f, r.samples.data(), static_cast<sf_count_t>(r.samples.size()));
    sf_close(f);
    return r;
}

TEST(WavStreamWriter, WritesInPiecesTheSameBytesAsAWholeWrite) {
    testing::TempFolder dir;
    const std::vector<std::int16_t> samples = ramp(3 * 1024 + 2);
    write_wav_pcm16(dir / "whole.wav", samples);

    WavStreamWriter w(dir / "pieces.wav", 44100, 2);
    for (std::size_t at = 0; at < samples.size(); at += 1024)
        w.append(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at));
    EXPECT_EQ(w.finish(dir / "pieces.wav", false), dir / "pieces.wav");
    EXPECT_EQ(read_bytes(dir / "pieces.wav"), read_bytes(dir / "whole.wav"));

    // Keeping existing files takes the next free name; nothing hidden is left behind.
    WavStreamWriter again(dir / "pieces.wav", 44100, 2);
    again.append(samples.data(), 2);
    EXPECT_EQ(again.finish(dir / "pieces.wav", true), dir / "pieces_2.wav");
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
}

// Opens a writer under a file-size limit of 10 bytes, which refuses the header as a full disk
// would, and exits 0 when that left the folder empty. The folder is the child's own, removed here
// since _Exit skips its destructor.
[[noreturn]] void open_under_a_tiny_size_limit(const std::filesystem::path& folder) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
    const rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 2;
    try {
        WavStreamWriter w(folder / "take.wav", 44100, 2);
    } catch (const std::runtime_error&) {
        code = std::filesystem::is_empty(folder) ? 0 : 1;
    }
    std::filesystem::remove_all(folder);
    std::_Exit(code);
}

// A disk that refuses even the header leaves no empty hidden file behind (in a child process, so
// the size limit stays there).
TEST(WavStreamWriterDeathTest, AHeaderThatCannotBeWrittenLeavesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempFolder dir;
    EXPECT_EXIT(open_under_a_tiny_size_limit(dir.path()), ::testing::ExitedWithCode(0), "");
}

TEST(WavStreamWriter, DataBeyondWhatAWavHeaderHoldsBecomesRf64) {
    // The limit is lowered here; a real take reaches it after about 6 h 45 min.
    testing::TempFolder dir;
    const std::vector<std::int16_t> samples = ramp(4096);
    for (const auto& [limit, format] : {std::pair{std::uint64_t{8192}, SF_FORMAT_WAV},
                                        std::pair{std::uint64_t{8190}, SF_FORMAT_RF64}}) {
        WavStreamWriter w(dir / "long.wav", 44100, 2);
        w.append(samples.data(), samples.size());
        const auto path = w.finish(dir / "long.wav", false, limit);
        const ReadBack r = read_back(path);
        EXPECT_EQ(r.format, format) << limit;
        EXPECT_EQ(r.samples, samples) << limit;
    }
}

TEST(WavStreamWriter, ASpoolLeftByACrashIsFinishedFromItsWholeFrames) {
    testing::TempFolder dir;
    std::filesystem::path spool;
    const std::vector<std::int16_t> samples = ramp(2048);
    {
        WavStreamWriter w(dir / "take.wav", 44100, 2);
        w.append(samples.data(), samples.size());
        spool = w.spool_path();
    }                                            // the program ends without finishing
    std::ofstream(spool, std::ios::app) << 'x';  // half a sample written when it died
    WavStreamWriter recovered = WavStreamWriter::adopt(spool, 44100, 2);
    EXPECT_EQ(recovered.data_bytes(), samples.size() * 2);
    const auto path = recovered.finish(dir / "take.wav", true);
    EXPECT_EQ(read_back(path).samples, samples);
    EXPECT_FALSE(std::filesystem::exists(spool));
}

}  // namespace
}  // namespace zarvo
