#include "base/user_directories.h"

#include <cstdlib>

namespace orvella {

std::string UserDirectory(const char* variable, std::string_view underHome) {
    const char* named = std::getenv(variable);
    if (named != nullptr && named[0] == '/') {
        return named;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        std::string path(home);
        path += '/';
        path += underHome;
        return path;
    }
    return {};
}

}  // namespace orvella
