#include "setup/setup_launcher.h"

#include <array>
#include <cstddef>

#include "setup/launch_paths.h"
#include "setup/setup_messages.h"
#include "setup/setup_platform.h"
#include "setup/setup_resource_ids.h"

namespace orvella::setup {
namespace {

// The title and the class name are loaded into buffers of this many
// characters.
constexpr size_t kTextChars = 100;

// Where the synchronisation software registers its application manager; the
// key's default value is the manager's full path.
constexpr const char* kManagerKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe";

constexpr const char* kManagerMissingText =
    "Setup is unable to find ActiveSync, please make sure version 3.0 or above is installed "
    "properly.";
constexpr const char* kFailureCaption = "Error";
constexpr const char* kFailureText = "Unable to install the application";

// Finds the application manager and starts it on the installation file; true
// once its process was created. A manager the registry does not name is told
// to the user here.
bool StartApplicationManager() {
    std::array<char, kPathBytes> manager{};
    if (!ReadMachineRegistryDefault(kManagerKey, manager)) {
        ShowSetupMessage(nullptr, kManagerMissingText);
        return false;
    }
    std::array<char, kPathBytes> ownPath{};
    std::array<char, kPathBytes> installFile{};
    std::array<char, kCommandLineBytes> commandLine{};
    return OwnExecutablePath(ownPath) &&
           InstallationFilePath(ownPath.data(), kPathSeparator, installFile) &&
           BuildCommandLine(manager.data(), installFile.data(), commandLine) &&
           StartProcess(commandLine);
}

}  // namespace

int RunSetup() {
    std::array<char, kTextChars> title{};
    std::array<char, kTextChars> className{};
    LoadText(IDS_APP_TITLE, title);
    LoadText(IDC_SETUP, className);
    if (CreateHiddenWindow(className.data(), title.data()) && StartApplicationManager()) {
        return kManagerStarted;
    }
    ShowSetupMessage(kFailureCaption, kFailureText);
    return kManagerNotStarted;
}

}  // namespace orvella::setup
