// The launcher's platform on Linux: strings from a table, no window system,
// the registry as text files (registry_file.h), the executable's path from
// /proc, processes started with posix_spawn and message boxes written to
// standard error.

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "setup/command_line_split.h"
#include "setup/registry_file.h"
#include "setup/setup_platform.h"
#include "setup/setup_resource_ids.h"
#include "setup/text_buffer.h"

extern char** environ;

namespace orvella::setup {
namespace {

struct TextResource {
    unsigned id;
    std::string_view text;
};

// The strings of the Win32 build's resource script.
constexpr TextResource kTexts[] = {
    {IDS_APP_TITLE, "Setup"},
    {IDC_SETUP, "SETUP"},
};

}  // namespace

bool LoadText(unsigned id, std::span<char> text) {
    ClearText(text);
    const auto* found = std::find_if(std::begin(kTexts), std::end(kTexts),
                                     [id](const TextResource& entry) { return entry.id == id; });
    if (found == std::end(kTexts) || text.empty()) {
        return false;
    }
    const size_t length = std::min(found->text.size(), text.size() - 1);
    *std::copy_n(found->text.begin(), length, text.begin()) = '\0';
    return true;
}

// Without a window system there is no window to make; the class and the
// window only matter to the Win32 build.
bool CreateHiddenWindow(const char*, const char*) {
    return true;
}

bool ReadMachineRegistryDefault(const char* keyPath, std::span<char> value) {
    const std::string path = RegistryFilePath(keyPath);
    if (path.empty()) {
        ClearText(value);
        return false;
    }
    return ReadRegistryFile(path, value);
}

bool OwnExecutablePath(std::span<char> path) {
    const ssize_t length =
        path.empty() ? -1 : ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
        ClearText(path);
        return false;
    }
    path[static_cast<size_t>(length)] = '\0';
    return true;
}

bool StartProcess(std::span<char> commandLine) {
    const auto end = std::find(commandLine.begin(), commandLine.end(), '\0');
    const std::string_view line(commandLine.data(), static_cast<size_t>(end - commandLine.begin()));
    std::vector<std::string> arguments = SplitCommandLine(line);
    if (arguments.empty()) {
        return false;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

void ShowMessageBox(const char* caption, const char* text) {
    if (caption != nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

}  // namespace orvella::setup
