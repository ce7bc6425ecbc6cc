#include "store/store_files.h"

#include "base/ascii.h"

namespace orvella {

bool IsPlainStoreName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsStoreWorkingFile(std::string_view name) {
    const size_t end = name.find_last_not_of(". ");
    const std::string lower =
        AsciiLower(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
    return lower == "cmd.tmp" || lower == "orvella.lock";
}

bool IsApplicationStoreName(std::string_view name) {
    if (!IsPlainStoreName(name) || name.front() == '.') {
        return false;
    }
    const std::string lower = AsciiLower(name);
    if (lower == "index.bin" || IsStoreWorkingFile(name) || lower.ends_with(".bmp")) {
        return false;
    }
    return !(lower.starts_with("tmp") && lower.size() > 3 && IsAsciiDigit(lower[3]));
}

std::string JoinStorePath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    path += '/';
    path += name;
    return path;
}

}  // namespace orvella
