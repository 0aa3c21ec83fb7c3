#include "audio/hidden_temp_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zarvo {

HiddenTempFile create_hidden_temp_file(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
    std::string hidden(".");
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    const std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int err = errno;
        throw std::runtime_error("cannot create a file in " + folder.string() + ": " +
                                 std::generic_category().message(err));
    }
    ::fchmod(fd, 0644);  // mkstemp makes it private; the output is an ordinary file
    return {fd, name.data()};
}

}  // namespace zarvo
