#include "platform/private_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvella {
namespace {

// $XDG_RUNTIME_DIR, when it is an absolute path to a directory of this user
// that no one else may enter (as the session manager makes it); otherwise
// the system's temporary directory.
std::string PrivateBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status = {};
    if (runtime != nullptr && runtime[0] == '/' && ::lstat(runtime, &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0) {
        return runtime;
    }
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error || !temporary.is_absolute() ? std::string("/tmp") : temporary.string();
}

}  // namespace

bool PrivateDirectory::Create(std::string_view prefix) {
    Remove();
    std::string pattern = PrivateBase();
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix;
    pattern += "-XXXXXX";
    // mkdtemp makes the directory with mode 0700 whatever the umask.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    path_ = std::move(pattern);
    return true;
}

void PrivateDirectory::Remove() {
    if (path_.empty()) {
        return;
    }
    const int saved = errno;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    errno = saved;
}

}  // namespace orvella
