#include "support/temp_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace zarvo::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp picks a name no other folder has, across processes too.
    std::string pattern = (fs::temp_directory_path() / "zarvo_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder could be made from " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

TempWorkingFolder::TempWorkingFolder() : old_cwd_(fs::current_path()) {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    fs::current_path(folder_.path());
    ::setenv("HOME", folder_.path().c_str(), 1);
}

TempWorkingFolder::~TempWorkingFolder() {
    // Back out of the folder before TempFolder removes it.
    std::error_code ignored;
    fs::current_path(old_cwd_, ignored);
    if (old_home_)
        ::setenv("HOME", old_home_->c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace zarvo::testing
