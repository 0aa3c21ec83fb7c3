/*
 * Drives the preset store against a real folder on disk: creating it, then saving, loading,
 * listing and deleting presets. The store reports failures through a false or empty result plus a
 * line on the console stream, so the tests check the two together and then look at the files
 * themselves. The fixture supplies the paths, the captured console and small file helpers, while
 * the store's constructor creates the presets folder. A last test, outside the fixture, checks the
 * text of the creation time.
 */
#include "preset_store/preset_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "preset_store/bounded_file.h"
#include "preset_store/json_reader.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A fresh presets folder per test, inside a scratch folder that is removed afterwards.
class PresetManagerTest : public ::testing::Test {
  protected:
    // Comes first because root is initialised from it and dir from root.
    zarvo::testing::TempFolder scratch;
    fs::path root = scratch.path();
    // Only a path at this point: the fixture leaves the folder to the PresetManager constructor,
    // so tests that write files into it build a store first.
    std::string dir = (root / "presets").string();
    std::ostringstream console;

    // Splits all console output since the start of the test. Nothing clears the stream, so the
    // count grows with each message.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(console.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The message of the latest call that printed something. A call that prints nothing leaves the
    // previous line here.
    std::string last_line() const {
        auto all = lines();
        return all.empty() ? "" : all.back();
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream closes at the end of the statement, so the whole text is on disk when
    // this returns.
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Takes every entry whatever its extension, so a leftover temporary file would show up too.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // A directory iterator promises no order, and the callers compare against a fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The smallest preset the tests need: one "vol" setting, whose value may be of another type to
    // provoke a failure.
    static JsonValue settings_with(JsonValue value) {
        return JsonValue(
            JsonValue::Object{{"settings", JsonValue::Object{{"vol", std::move(value)}}}});
    }
};

TEST_F(PresetManagerTest, CreatesItsFolderOnce) {
    PresetManager store(dir, console);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_THAT(lines(), ElementsAre("Created presets directory: " + dir));
    PresetManager again(dir, console);
    // The second store finds the folder in place and prints nothing, so the count stays at 1.
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(again.presets_dir, dir);
}

TEST_F(PresetManagerTest, FolderThatCannotBeCreatedLeavesAWorkingStore) {
    // A regular file as the parent makes the creation fail whatever rights the test runs with,
    // even as root.
    write(root / "blocker", "a file where a folder should go");
    const std::string bad = (root / "blocker" / "presets").string();
    PresetManager store(bad, console);
    EXPECT_THAT(last_line(), StartsWith("Error creating presets directory: "));
    EXPECT_TRUE(store.get_preset_list().empty());
    // An empty list alone could also mean a folder without presets; the console line tells the two
    // apart.
    EXPECT_THAT(last_line(), StartsWith("Error getting preset list: "));
    JsonValue data = settings_with(1.0);
    EXPECT_FALSE(store.save_preset(data, "x"));
    EXPECT_THAT(last_line(), StartsWith("Error saving preset: "));
}

TEST_F(PresetManagerTest, SaveWritesSettingsThenMetadataAndLoadReadsThemBack) {
    PresetManager store(dir, console);
    JsonValue data = settings_with(0.5);
    const std::string name = "Gdańsk Nova II";
    ASSERT_TRUE(store.save_preset(data, name));
    const std::string path = dir + "/" + name + ".json";
    EXPECT_EQ(last_line(), "Preset saved: " + path);
    EXPECT_EQ(store.preset_path(name), path);

    // The caller's object now carries the metadata, after the settings.
    const auto& members = data.as_object();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "settings");
    EXPECT_EQ(members[1].first, "metadata");
    // The order matters, since members are written to the file as they stand here.
    const auto& meta = members[1].second.as_object();
    ASSERT_EQ(meta.size(), 3u);
    EXPECT_EQ(meta[0], (JsonValue::Member{"name", name}));
    EXPECT_EQ(meta[1].first, "created_at");
    // The fraction is optional because a save that falls on a whole second is written without one.
    EXPECT_TRUE(std::regex_match(meta[1].second.as_string(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")))
        << meta[1].second.as_string();
    EXPECT_EQ(meta[2], (JsonValue::Member{"version", "1.0"}));

    // The name is written unescaped, in the file name and in the file.
    const std::string text = slurp(path);
    // Two spaces of indentation per level, and no line break after the final brace, as the next
    // check shows.
    EXPECT_THAT(text, StartsWith("{\n  \"settings\": {\n    \"vol\": 0.5\n  },\n  \"metadata\": {\n"
                                 "    \"name\": \"Gdańsk Nova II\",\n"));
    EXPECT_THAT(text, ::testing::EndsWith("\"version\": \"1.0\"\n  }\n}"));

    auto loaded = store.load_preset(name);
    EXPECT_EQ(last_line(), "Preset loaded: " + path);
    ASSERT_TRUE(loaded);
    // This equality holds only because the save added the metadata to data as well as to the file.
    EXPECT_EQ(*loaded, data);
}

TEST_F(PresetManagerTest, ExistingMetadataIsReplacedInPlace) {
    PresetManager store(dir, console);
    // The old metadata is a string and stands before the settings. It must become an object
    // without moving to the end or appearing twice.
    JsonValue data(JsonValue::Object{{"metadata", "old"}, {"settings", JsonValue::Object{}}});
    ASSERT_TRUE(store.save_preset(data, "m"));
    ASSERT_EQ(data.as_object().size(), 2u);
    EXPECT_EQ(data.as_object()[0].first, "metadata");
    EXPECT_TRUE(data.as_object()[0].second.is_object());
}

TEST_F(PresetManagerTest, SavingAgainReplacesTheFileAndLeavesNothingElse) {
    PresetManager store(dir, console);
    JsonValue first = settings_with(0.25);
    JsonValue second = settings_with(0.75);
    ASSERT_TRUE(store.save_preset(first, "Twice"));
    ASSERT_TRUE(store.save_preset(second, "Twice"));
    // A single entry means the second save reused the name and cleaned up its temporary file.
    EXPECT_THAT(folder_entries(), ElementsAre("Twice.json"));
    EXPECT_EQ(*store.load_preset("Twice")->find("settings")->find("vol"), JsonValue(0.75));
}

TEST_F(PresetManagerTest, FailedSaveKeepsThePresetThatWasThere) {
    PresetManager store(dir, console);
    JsonValue good = settings_with(0.25);
    ASSERT_TRUE(store.save_preset(good, "Keep"));
    const std::string before = slurp(dir + "/Keep.json");

    // The new file arrives by rename: a reader that opened the old one still reads it whole.
    std::ifstream reader(dir + "/Keep.json", std::ios::binary);
    JsonValue newer = settings_with(0.5);
    ASSERT_TRUE(store.save_preset(newer, "Keep"));
    std::stringstream seen;
    // The read happens after the save on purpose. Had the file been rewritten in place, this open
    // stream would not show the old text.
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), before);
    const std::string replaced = slurp(dir + "/Keep.json");
    // Makes sure the second save took effect; otherwise the check on the old text would prove
    // nothing.
    EXPECT_NE(replaced, before);

    // A text that cannot be written as UTF-8 fails the save.
    JsonValue bad = settings_with("\xff\xfe");
    // Saving relies on the caller's object, so this confirms that it starts without metadata.
    EXPECT_FALSE(bad.find("metadata"));
    EXPECT_FALSE(store.save_preset(bad, "Keep"));
    EXPECT_THAT(last_line(), StartsWith("Error saving preset: "));
    // The comparison is with the second version, the last one saved successfully, not the first.
    EXPECT_EQ(slurp(dir + "/Keep.json"), replaced);

    // The file cannot be replaced: a folder stands in its way. No temporary file is left over.
    fs::create_directory(dir + "/Blocked.json");
    // good still carries the metadata of its first save, so the folder is the one obstacle here.
    EXPECT_FALSE(store.save_preset(good, "Blocked"));
    EXPECT_THAT(last_line(), StartsWith("Error saving preset: "));
    EXPECT_THAT(folder_entries(), ElementsAre("Blocked.json", "Keep.json"));

    // Not an object: nothing to attach the metadata to.
    JsonValue list(JsonValue::Array{1, 2});
    // The same name as the good preset, to show that a refused save does not touch the existing
    // file.
    EXPECT_FALSE(store.save_preset(list, "Keep"));
    EXPECT_EQ(slurp(dir + "/Keep.json"), replaced);
}

TEST_F(PresetManagerTest, FolderRemovedWhileRunning) {
    PresetManager store(dir, console);
    // Removed after the constructor has run, so the store is left with a path that no longer leads
    // anywhere.
    fs::remove_all(dir);
    EXPECT_TRUE(store.get_preset_list().empty());
    EXPECT_THAT(last_line(), StartsWith("Error getting preset list: "));
    JsonValue data = settings_with(1.0);
    EXPECT_FALSE(store.save_preset(data, "x"));
    EXPECT_THAT(last_line(), StartsWith("Error saving preset: "));
    EXPECT_FALSE(fs::exists(dir));  // saving does not bring the folder back
}

TEST_F(PresetManagerTest, LoadReportsMissingAndBadFiles) {
    PresetManager store(dir, console);
    // A missing file has its own message, without the "Error" prefix that the bad files below get.
    EXPECT_FALSE(store.load_preset("Nope"));
    EXPECT_EQ(last_line(), "Preset file not found: " + dir + "/Nope.json");

    // Each content fails differently: no JSON at all, a byte-order mark, a byte that is not valid
    // UTF-8 where it stands, a cut-off object and an empty file.
    const struct {
        const char* name;
        std::string content;
    } bad[] = {
        {"NotJson", "settings: 1"},
        {"Bom", "\xEF\xBB\xBF{}"},
        {"Latin1", "{\"name\": \"Gda\xf1sk\"}"},
        {"Truncated", "{\"settings\": {\"vol\": 0.5,"},
        {"Empty", ""},
    };
    for (const auto& b : bad) {
        write(dir + "/" + b.name + ".json", b.content);
        EXPECT_FALSE(store.load_preset(b.name)) << b.name;
        EXPECT_THAT(last_line(), StartsWith("Error loading preset: ")) << b.name;
    }
    // A folder can carry a preset's name and even appears in the list, so loading one has to fail
    // cleanly.
    fs::create_directory(dir + "/Folder.json");
    EXPECT_FALSE(store.load_preset("Folder"));
    EXPECT_THAT(last_line(), StartsWith("Error loading preset: "));

    // What is not a regular file is refused at once rather than read for ever, and so is a file
    // too large to be a preset.
    ASSERT_EQ(::mkfifo((dir + "/Fifo.json").c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none. If the check came
    // too late, the test would hang rather than fail.
    EXPECT_FALSE(store.load_preset("Fifo"));
    EXPECT_EQ(last_line(), "Error loading preset: Not a regular file: '" + dir + "/Fifo.json'");
    // The check follows the link to the device, which never runs out of data, while the message
    // names the link.
    fs::create_symlink("/dev/zero", dir + "/Zero.json");
    EXPECT_FALSE(store.load_preset("Zero"));
    EXPECT_EQ(last_line(), "Error loading preset: Not a regular file: '" + dir + "/Zero.json'");
    // A preset is a few kilobytes: past 1 MiB it is refused before anything is parsed.
    {
        // One byte over the limit: 1048577 instead of 1048576. The inner block closes the stream,
        // so the full size is on disk before the load.
        std::ofstream big(dir + "/Big.json");
        big << std::string((1u << 20) + 1, ' ');
    }
    EXPECT_FALSE(store.load_preset("Big"));
    // Spaces alone are no JSON either, so this exact message shows that the size was checked
    // before parsing.
    EXPECT_EQ(last_line(), "Error loading preset: File larger than 1 MiB: '" + dir + "/Big.json'");
}

TEST_F(PresetManagerTest, AFolderThatIsAFileIsNotAMissingPreset) {
    // The folder is not there yet, so this does nothing now; it keeps the path free for the file.
    fs::remove_all(dir);
    write(dir, "not a folder");
    PresetManager store(dir, console);
    EXPECT_FALSE(store.load_preset("x"));
    // The path fails at its parent, not at its last part, so "not found" would mislead the user.
    EXPECT_EQ(last_line(), "Error loading preset: Not a directory: '" + dir + "/x.json'");
}

TEST_F(PresetManagerTest, LoadTakesAnyJsonTypeAndTheNonFiniteWords) {
    PresetManager store(dir, console);
    write(dir + "/List.json", "[1, 2]");
    // The store does not check the shape of a preset. Callers must be ready for a result that is
    // not an object.
    auto list = store.load_preset("List");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->is_array());
    EXPECT_EQ(last_line(), "Preset loaded: " + dir + "/List.json");

    write(dir + "/Words.json", R"({"vol": NaN, "mix": Infinity, "fm": -Infinity})");
    auto words = store.load_preset("Words");
    ASSERT_TRUE(words);
    EXPECT_TRUE(std::isnan(words->find("vol")->as_real()));
    EXPECT_EQ(words->find("fm")->as_real(), -std::numeric_limits<double>::infinity());
}

TEST_F(PresetManagerTest, NonFiniteRealsRoundTrip) {
    PresetManager store(dir, console);
    JsonValue data = settings_with(std::numeric_limits<double>::infinity());
    ASSERT_TRUE(store.save_preset(data, "Inf"));
    // The line break right after the word shows that it is written without quotes.
    EXPECT_THAT(slurp(dir + "/Inf.json"), HasSubstr("\"vol\": Infinity\n"));
    EXPECT_EQ(*store.load_preset("Inf"), data);
}

TEST_F(PresetManagerTest, ListsJsonEntriesInCharacterCodeOrder) {
    PresetManager store(dir, console);
    for (const char* f : {"b.json", "B.json", "a.json", "\xc5\xbb.json" /* Ż */, "z.json", ".json",
                          "upper.JSON", "Mixed.Json", "backup.json.bak", "readme.txt"}) {
        write(dir + "/" + f, "{}");
    }
    fs::create_directory(dir + "/folder.json");
    // Order goes by bytes: "B" (0x42) comes before "a" (0x61), and the two-byte letter starting
    // with 0xc5 follows "z" (0x7a). The ending must be exactly ".json", so "upper.JSON" and
    // "Mixed.Json" drop out, while the folder counts because entries are matched by name.
    EXPECT_THAT(store.get_preset_list(), ElementsAre("", "B", "a", "b", "folder", "z", "\xc5\xbb"));
}

TEST_F(PresetManagerTest, DeleteRemovesOnlyPresetFiles) {
    PresetManager store(dir, console);
    write(dir + "/Old.json", "{}");
    EXPECT_TRUE(store.delete_preset("Old"));
    EXPECT_EQ(last_line(), "Preset deleted: " + dir + "/Old.json");
    EXPECT_FALSE(fs::exists(dir + "/Old.json"));

    // Deleting twice returns false with a plain message, not an error.
    EXPECT_FALSE(store.delete_preset("Old"));
    EXPECT_EQ(last_line(), "Preset not found: " + dir + "/Old.json");

    fs::create_directory(dir + "/Folder.json");
    // The folder is empty, and std::filesystem::remove would take an empty folder away, so the
    // store has to look at the type first.
    EXPECT_FALSE(store.delete_preset("Folder"));
    EXPECT_THAT(last_line(), StartsWith("Error deleting preset: "));
    EXPECT_TRUE(fs::is_directory(dir + "/Folder.json"));
}

TEST_F(PresetManagerTest, NamesThatLeaveTheFolderAreRefused) {
    PresetManager store(dir, console);
    // Targets that a refused name could reach if it were used as a path.
    write(root / "outside.json", "{}");
    fs::create_directory(dir + "/sub");
    write(dir + "/sub/inner.json", "{}");
    // The name "." plus ".json" makes this ordinary file inside the folder. The name is refused
    // all the same, so the file must survive the loop.
    write(dir + "/..json", "{}");

    // Covers a parent path, a subfolder, an absolute path, the two dot names and a NUL. The length
    // 7 keeps the part after the NUL, which a C string would lose.
    const std::string refused[] = {"../outside", "sub/inner", "/tmp/x",
                                   ".",          "..",        std::string("inner\0x", 7)};
    for (const auto& name : refused) {
        // A new object for each name, so metadata left by one round cannot hide a fault in the
        // next.
        JsonValue data = settings_with(1.0);
        EXPECT_FALSE(store.save_preset(data, name));
        EXPECT_THAT(last_line(), StartsWith("Error saving preset: "));
        // A refused name must be caught before the metadata is attached, leaving the caller's
        // object as it was.
        EXPECT_FALSE(data.find("metadata"));
        EXPECT_FALSE(store.load_preset(name));
        EXPECT_THAT(last_line(), StartsWith("Error loading preset: "));
        EXPECT_FALSE(store.delete_preset(name));
        EXPECT_THAT(last_line(), StartsWith("Error deleting preset: "));
    }
    // The loop tried to save over these files and to delete them; all three must still be there.
    EXPECT_EQ(slurp(root / "outside.json"), "{}");
    EXPECT_TRUE(fs::exists(dir + "/sub/inner.json"));
    EXPECT_TRUE(fs::exists(dir + "/..json"));

    // The empty name is the file ".json", which the list shows as an empty entry.
    JsonValue data = settings_with(1.0);
    // Allowed, unlike the dot names, since ".json" stays inside the folder.
    EXPECT_TRUE(store.save_preset(data, ""));
    EXPECT_TRUE(fs::exists(dir + "/.json"));
    EXPECT_TRUE(store.load_preset(""));
}

TEST(CreatedAt, MicrosecondsOrNoFraction) {
    // Years count from 1900 and months from 0, so 2 is March.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // -1 lets mktime work out whether summer time applies. As both the input and the expected text
    // are local time, the test does not depend on the machine's time zone.
    local.tm_isdst = -1;
    const auto second = std::chrono::system_clock::from_time_t(std::mktime(&local));
    using std::chrono::microseconds;
    EXPECT_EQ(format_created_at(second), "2024-03-05T07:08:09");
    // Padded to six digits: 123 microseconds become "000123".
    EXPECT_EQ(format_created_at(second + microseconds(123)), "2024-03-05T07:08:09.000123");
    EXPECT_EQ(format_created_at(second + microseconds(500000)), "2024-03-05T07:08:09.500000");
    // The largest fraction must not round up into second 10.
    EXPECT_EQ(format_created_at(second + microseconds(999999)), "2024-03-05T07:08:09.999999");
}

}  // namespace
}  // namespace zarvo
