/*
 * Writes 16-bit stereo samples to WAV files in a temporary folder and checks the result by its
 * bytes or its size. Each test also lists the folder, so a leftover temporary file or a partial
 * target would show up.
 */
#include "file_io/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/temp_folder.h"

namespace zarvo {
namespace {

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty vector, so a missing file shows up as a
    // failed comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WavFile, WritesCanonicalHeaderAndLittleEndianFrames) {
    testing::TempFolder dir;
    // Six samples make three stereo frames, 12 data bytes. 0x1234 shows the byte order, stored as
    // 34 12, and -32767 is 0x8001 in two's complement, stored as 01 80.
    const std::vector<std::int16_t> samples = {1, -1, 32767, -32767, 0x1234, 0};
    write_wav_pcm16(dir / "a.wav", samples);

    // clang-format off
    const std::vector<unsigned char> expected = {
        'R', 'I', 'F', 'F', 48, 0, 0, 0,  // 36 + 12 data bytes
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,                      // PCM format chunk size
        1, 0, 2, 0,                       // PCM, 2 channels
        0x44, 0xac, 0, 0,                 // 44100 frames per second
        0x10, 0xb1, 0x02, 0,              // 176400 bytes per second
        4, 0, 16, 0,                      // 4-byte frames, 16 bits
        'd', 'a', 't', 'a', 12, 0, 0, 0,
        0x01, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x01, 0x80, 0x34, 0x12, 0x00, 0x00,
    };
    // clang-format on
    EXPECT_EQ(read_bytes(dir / "a.wav"), expected);
    // Nothing but the file itself is left behind.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::filesystem::path>{"a.wav"});
}

TEST(WavFile, ReplacesAnExistingFile) {
    testing::TempFolder dir;
    const std::vector<std::int16_t> first = {1, 1}, second = {2, 2, 2, 2};
    write_wav_pcm16(dir / "take.wav", first);
    write_wav_pcm16(dir / "take.wav", second);
    // A 44-byte header and four samples of 2 bytes; keeping the first file would give 48 bytes
    // instead of 52.
    EXPECT_EQ(read_bytes(dir / "take.wav").size(), 44u + 8u);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::filesystem::path>{"take.wav"});
}

TEST(WavFile, FailedWriteThrowsAndLeavesNoFile) {
    testing::TempFolder dir;
    const std::vector<std::int16_t> samples = {1, 2};
    EXPECT_THROW(write_wav_pcm16(dir / "missing" / "a.wav", samples), std::runtime_error);
    // Three samples are one and a half stereo frames, which must be refused although the folder
    // itself exists.
    const std::vector<std::int16_t> half_frame = {1, 2, 3};
    EXPECT_THROW(write_wav_pcm16(dir / "a.wav", half_frame), std::runtime_error);
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

}  // namespace
}  // namespace zarvo
