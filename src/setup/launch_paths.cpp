/*
 * Builds setup's paths into fixed buffers: each public function checks its input, then hands its
 * pieces to Join, which measures their total before writing anything, so a result never runs past
 * its buffer and a failure leaves it cleared.
 */
#include "setup/launch_paths.h"

#include <algorithm>
#include <initializer_list>

#include "setup/text_buffer.h"

namespace orvella::setup {
namespace {

constexpr std::string_view kInstallationFileName = "install.ini";

// Writes the pieces one after another and a zero after them, or clears
// `buffer` when they do not fit.
bool Join(std::initializer_list<std::string_view> pieces, std::span<char> buffer) {
    size_t length = 0;
    for (const std::string_view piece : pieces) {
        length += piece.size();
    }
    // The comparison is >= so that one byte stays free for the zero: with a 260-byte buffer the
    // pieces may total at most 259.
    if (length >= buffer.size()) {
        ClearText(buffer);
        return false;
    }
    auto out = buffer.begin();
    for (const std::string_view piece : pieces) {
        out = std::copy(piece.begin(), piece.end(), out);
    }
    *out = '\0';
    return true;
}

}  // namespace

bool InstallationFilePath(std::string_view ownPath, char separator, std::span<char> installFile) {
    const size_t cut = ownPath.rfind(separator);
    if (cut == std::string_view::npos) {
        ClearText(installFile);
        return false;
    }
    return Join({ownPath.substr(0, cut), std::string_view(&separator, 1), kInstallationFileName},
                installFile);
}

bool BuildCommandLine(std::string_view manager, std::string_view installFile,
                      std::span<char> commandLine) {
    if (manager.find('"') != std::string_view::npos ||
        installFile.find('"') != std::string_view::npos) {
        ClearText(commandLine);
        return false;
    }
    return Join({"\"", manager, "\" \"", installFile, "\""}, commandLine);
}

}  // namespace orvella::setup
