// Runs a test in a fresh temporary working and home folder, so the dashboard's preset store and
// recorder never write into the real ones. Shared by every suite that builds a dashboard.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zarvo::testing {

class TempWorkingFolder {
  public:
    TempWorkingFolder() {
        namespace fs = std::filesystem;
        // Process id and a count, so folders of one process never share a name.
        static std::atomic<int> count{0};
        dir_ = fs::temp_directory_path() /
               ("zarvo_test_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        if (const char* home = std::getenv("HOME")) old_home_ = home;
        setenv("HOME", dir_.c_str(), 1);
    }
    ~TempWorkingFolder() {
        std::filesystem::current_path(old_cwd_);
        if (old_home_.empty())
            unsetenv("HOME");
        else
            setenv("HOME", old_home_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& path() const { return dir_; }
    TempWorkingFolder(const TempWorkingFolder&) = delete;
    TempWorkingFolder& operator=(const TempWorkingFolder&) = delete;

  private:
    std::filesystem::path dir_, old_cwd_;
    std::string old_home_;
};

}  // namespace zarvo::testing
