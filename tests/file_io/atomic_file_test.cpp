/*
 * Writes real files in a temporary folder and checks both the target and what else the folder
 * holds afterwards. An AtomicFile takes data through write and gives it its final name in commit;
 * write_file_atomically does the whole job in one call. The tests cover replacing a file, choosing
 * a free name beside it, and failing before or during the rename, where the listing must show no
 * leftover.
 */
#include "file_io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hidden names are listed too, so a leftover temporary file breaks the comparison. Sorting is
// needed because directory_iterator gives no fixed order.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheTargetWithAnOrdinaryFileAndLeavesNothingElse) {
    testing::TempFolder dir;
    // The finished file gets the permissions of any new file: 0666 less the umask.
    const mode_t old_mask = ::umask(027);
    write_file_atomically(dir / "a.json", "first");
    write_file_atomically(dir / "a.json", "second, longer");
    ::umask(old_mask);
    EXPECT_EQ(slurp(dir / "a.json"), "second, longer");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.json"});
    struct stat info {};
    ASSERT_EQ(::stat((dir / "a.json").c_str(), &info), 0);
    // 0666 with the bits of 027 cleared is 0640; a file left with private permissions such as 0600
    // would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A name at the system's limit still gets its hidden companion while it is written.
    const std::string longest(NAME_MAX, 'n');
    write_file_atomically(dir / longest, "x");
    EXPECT_EQ(slurp(dir / longest), "x");
}

TEST(AtomicFile, KeepingExistingFilesTakesTheNextFreeNumberedName) {
    testing::TempFolder dir;
    write_file_atomically(dir / "take.wav", "old");
    // The first pass finds take.wav taken and gets take_2.wav; the second finds both taken and
    // gets take_3.wav.
    for (const char* expected : {"take_2.wav", "take_3.wav"}) {
        AtomicFile file(dir / "take.wav");
        file.write("new", 3);
        EXPECT_EQ(file.commit(true), dir / expected);
    }
    EXPECT_EQ(slurp(dir / "take.wav"), "old");
    EXPECT_EQ(slurp(dir / "take_3.wav"), "new");
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"take.wav", "take_2.wav", "take_3.wav"}));
}

TEST(AtomicFile, AFailureNamesTheTargetAndLeavesNoTemporaryFile) {
    testing::TempFolder dir;
    try {
        write_file_atomically(dir / "missing" / "a.json", "x");
        FAIL() << "wrote into a folder that does not exist";
    } catch (const FileWriteError& e) {
        // The error carries the path the caller asked for, not that of a temporary file.
        EXPECT_EQ(e.target(), dir / "missing" / "a.json");
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(e.what()), "cannot write " + (dir / "missing" / "a.json").string() +
                                             ": No such file or directory");
    }

    // A folder stands where the file should go: the rename fails after the data were written.
    fs::create_directory(dir / "taken.json");
    EXPECT_THROW(write_file_atomically(dir / "taken.json", "x"), FileWriteError);

    // Given up before commit: the half-written file goes.
    {
        AtomicFile file(dir / "abandoned.json");
        file.write("half", 4);
    }
    // The inner scope has ended, so the destructor has already run; taken.json is the folder made
    // above.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken.json"});
}

}  // namespace
}  // namespace zarvo
