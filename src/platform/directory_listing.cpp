// Directory enumeration.
#include "platform/directory_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/ascii.h"

namespace orvella {

bool ListDirectory(const std::string& dir, std::string_view suffix,
                   std::vector<std::string>& names) {
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    if (error) {
        return false;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            names.clear();
            return false;
        }
        std::error_code statError;
        // An entry that vanished or cannot be examined is skipped, not fatal:
        // the store directory may change while it is listed.
        if (!it->is_regular_file(statError) || statError) {
            continue;
        }
        std::string name = it->path().filename().string();
        if (EndsWithIgnoringCase(name, suffix)) {
            names.push_back(std::move(name));
        }
    }
    if (error) {
        names.clear();
        return false;
    }
    // char_traits<char> compares as unsigned char, so this is byte order.
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace orvella
