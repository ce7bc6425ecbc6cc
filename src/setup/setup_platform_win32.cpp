// The launcher's platform on Win32: the real string resources, window class
// and window, registry, module path, process creation and message boxes.

#include <windows.h>

#include "setup/setup_platform.h"
#include "setup/setup_resource_ids.h"
#include "setup/text_buffer.h"

namespace orvella::setup {
namespace {

DWORD SizeOf(std::span<char> buffer) {
    return static_cast<DWORD>(buffer.size());
}

}  // namespace

bool LoadText(unsigned id, std::span<char> text) {
    ClearText(text);
    if (text.empty()) {
        return false;
    }
    return LoadStringA(GetModuleHandleA(nullptr), id, text.data(), static_cast<int>(text.size())) >
           0;
}

bool CreateHiddenWindow(const char* className, const char* title) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SETUP));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDC_SETUP);
    windowClass.lpszClassName = className;
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SMALL));
    // Whether the class was registered shows in whether the window is made.
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                           CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr) != nullptr;
}

// The stored string need not end in a zero: one is added where the value
// leaves room for it, and a value that leaves none does not fit.
bool ReadMachineRegistryDefault(const char* keyPath, std::span<char> value) {
    ClearText(value);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = REG_NONE;
    DWORD size = SizeOf(value);
    const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type,
                                         reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        ClearText(value);
        return false;
    }
    if (size > 0 && value[size - 1] == '\0') {
        return true;
    }
    if (size >= value.size()) {
        ClearText(value);
        return false;
    }
    value[size] = '\0';
    return true;
}

bool OwnExecutablePath(std::span<char> path) {
    // A path cut to fit is reported with the buffer's full size (and, on
    // older systems, without its zero).
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), SizeOf(path));
    if (length == 0 || length >= path.size()) {
        ClearText(path);
        return false;
    }
    return true;
}

bool StartProcess(std::span<char> commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void ShowMessageBox(const char* caption, const char* text) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace orvella::setup
