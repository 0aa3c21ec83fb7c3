/*
 * Checks how factory presets reach a user's folder on a first start. Each test gets a scratch tree
 * with a program folder, a small bank and a path for the user's presets that does not exist yet.
 * It then runs the bank lookup, the copy or the whole install on that tree and judges the result
 * by the store's list, the files on disk and the console text.
 */
#include "preset_store/factory_bank_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "preset_store/preset_manager.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An installed program: <root>/bin beside <root>/share/zarvo-fm/presets holding a small bank.
class FactoryInstall : public ::testing::Test {
  protected:
    // Declared first because root, bank and presets are initialised from it in this order.
    zarvo::testing::TempFolder scratch;
    fs::path root = scratch.path();
    fs::path bank = root / "share" / "zarvo-fm" / "presets";
    fs::path presets = root / "home" / "presets";
    std::ostringstream console;

    // Two entries are real presets. The text file and the folder named like a preset are decoys,
    // so a count of 2 proves both were passed over.
    void SetUp() override {
        fs::create_directories(bank);
        fs::create_directories(root / "bin");
        std::ofstream(bank / "Deep Bass.json") << "{\"settings\": {}}";
        std::ofstream(bank / "Bell.json") << "{\"settings\": {\"vol\": 0.5}}";
        std::ofstream(bank / "notes.txt") << "not a preset";
        fs::create_directory(bank / "Folder.json");
    }
};

TEST_F(FactoryInstall, AFirstStartGetsTheBankBesideTheProgram) {
    EXPECT_EQ(find_factory_bank(root / "bin"), bank.lexically_normal());
    PresetManager store(presets.string(), console);
    install_factory_presets_if_new(store, root / "bin", console);
    EXPECT_EQ(store.get_preset_list(), (std::vector<std::string>{"Bell", "Deep Bass"}));
    EXPECT_EQ(slurp(presets / "Bell.json"), slurp(bank / "Bell.json"));
    EXPECT_NE(console.str().find("Factory presets copied: 2\n"), std::string::npos);
}

TEST_F(FactoryInstall, AnExistingFolderIsLeftAlone) {
    fs::create_directories(presets);
    PresetManager store(presets.string(), console);
    install_factory_presets_if_new(store, root / "bin", console);
    EXPECT_TRUE(store.get_preset_list().empty());
}

TEST_F(FactoryInstall, NeverReplacesAPresetThatIsThere) {
    fs::create_directories(presets);
    std::ofstream(presets / "Bell.json") << "mine";
    // The return value counts files copied, not files in the bank: Bell.json is already there, so
    // 1 of 2.
    EXPECT_EQ(copy_factory_presets(bank, presets, console), 1);
    EXPECT_EQ(slurp(presets / "Bell.json"), "mine");
    EXPECT_TRUE(fs::exists(presets / "Deep Bass.json"));

    // A bank that cannot be read copies nothing and says so.
    std::ostringstream lost;
    EXPECT_EQ(copy_factory_presets(root / "missing", presets, lost), 0);
    EXPECT_NE(lost.str().find("Error copying factory presets: "), std::string::npos);
}

}  // namespace
}  // namespace zarvo
