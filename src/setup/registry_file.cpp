#include "setup/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "setup/text_buffer.h"

namespace orvella::setup {
namespace {

// Reads at most `limit` bytes of a regular file into `text`; false when the
// file cannot be opened or read, or is no regular file (a pipe could block
// for ever).
bool ReadHead(const std::string& path, size_t limit, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    text.assign(limit, '\0');
    size_t length = 0;
    while (ok && length < limit) {
        const ssize_t got = ::read(fd, text.data() + length, limit - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        length += static_cast<size_t>(got);
    }
    ::close(fd);
    text.resize(length);
    return ok;
}

}  // namespace

// setup shares no code with the program, so it finds the user's
// configuration directory by the same rules on its own.
std::string RegistryFilePath(const char* keyPath) {
    std::string path;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        path = config;
    } else if (home != nullptr && home[0] == '/') {
        path = std::string(home) + "/.config";
    } else {
        return {};
    }
    path += "/orvella/registry/HKEY_LOCAL_MACHINE/";
    const size_t keyStart = path.size();
    path += keyPath;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(keyStart), path.end(), '\\', '/');
    return path;
}

bool ReadRegistryFile(const std::string& path, std::span<char> value) {
    ClearText(value);
    if (value.empty()) {
        return false;
    }
    // Room for the longest value that fits, its "\r\n", and one byte more to
    // see that a longer one does not.
    std::string text;
    if (!ReadHead(path, value.size() + 2, text)) {
        return false;
    }
    std::string_view content = text;
    if (content.ends_with('\n')) {
        content.remove_suffix(1);
        if (content.ends_with('\r')) {
            content.remove_suffix(1);
        }
    }
    if (content.size() >= value.size() || content.find('\0') != std::string_view::npos) {
        return false;
    }
    *std::copy(content.begin(), content.end(), value.begin()) = '\0';
    return true;
}

}  // namespace orvella::setup
