// Scratch folders for tests and benchmarks, so nothing they write lands in a real folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zarvo::testing {

// A fresh folder of its own under the system's temporary folder, removed with everything in it
// at the end. Throws std::runtime_error when none can be made.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A TempFolder that is also the working folder and HOME while it lives, so a dashboard's preset
// store and recorder never write into the real ones. Both come back at the end.
class TempWorkingFolder {
  public:
    TempWorkingFolder();
    ~TempWorkingFolder();
    TempWorkingFolder(const TempWorkingFolder&) = delete;
    TempWorkingFolder& operator=(const TempWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }

  private:
    TempFolder folder_;
    std::filesystem::path old_cwd_;
    std::optional<std::string> old_home_;  // none: HOME was unset
};

}  // namespace zarvo::testing
