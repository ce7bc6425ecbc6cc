// A stand-in for the handheld's application manager in the Wine tests of
// setup: writes the command line it was started with, exactly, to
// "command-line.txt" beside itself. The file appears whole (written under
// another name, then renamed), so a test may poll for it.

#include <windows.h>

#include <string>

namespace {

bool WriteWhole(const std::string& path, const char* text) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD length = static_cast<DWORD>(lstrlenA(text));
    DWORD written = 0;
    const bool ok = WriteFile(file, text, length, &written, nullptr) && written == length;
    return CloseHandle(file) && ok;
}

}  // namespace

int main() {
    char own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 2;
    }
    std::string directory(own, length);
    directory.resize(directory.rfind('\\') + 1);
    const std::string partial = directory + "command-line.part";
    const std::string done = directory + "command-line.txt";
    if (!WriteWhole(partial, GetCommandLineA()) ||
        !MoveFileExA(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return 2;
    }
    return 0;
}
