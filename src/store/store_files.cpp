#include "store/store_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/text_conversion.h"

namespace orvella {

bool IsPlainStoreName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string JoinStorePath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    path += '/';
    path += name;
    return path;
}

void ListStoreApplications(const std::string& dir, std::vector<std::string>& names) {
    // TODO: use ListDirectory from platform/directory_listing.h once it is in.
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        std::string name = it->path().filename().string();
        // The suffix is matched without regard to case, as the platform the
        // stores were first kept on did.
        if (name.size() > 4 &&
            AsciiLower(std::string_view(name).substr(name.size() - 4)) == ".pqa") {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
}

size_t ReadAllAt(int fd, uint64_t offset, void* into, size_t size) {
    auto* bytes = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, from + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace orvella
