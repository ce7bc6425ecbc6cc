#pragma once

#include <cstddef>
#include <span>

// The few platform services the launcher needs, each supplied once by the
// Win32 build (setup_platform_win32.cpp) and once by the Linux build
// (setup_platform_linux.cpp). Texts are narrow throughout; every output
// buffer is zero-terminated on success and left empty on failure.

namespace orvella::setup {

// The separator of directories in the paths the platform gives.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Loads the string resource `id` into `text`, cut to fit; false when the
// resource does not exist.
bool LoadText(unsigned id, std::span<char> text);

// Registers the window class `className` (its icons, cursor, background and
// menu from the resources) and creates one top-level window of it titled
// `title`. The window is never shown and no message loop runs; it lives until
// the process ends. False when the window could not be created.
bool CreateHiddenWindow(const char* className, const char* title);

// Reads the default value of the key `keyPath` (backslash-separated, under
// the local machine's root) into `value`. False when the key or the value is
// missing, the value is not a string, or it does not fit `value` whole with
// its terminating zero.
bool ReadMachineRegistryDefault(const char* keyPath, std::span<char> value);

// The full path of the running executable; false when it does not fit
// `path` whole.
bool OwnExecutablePath(std::span<char> path);

// Starts a process of its own with `commandLine` (the program's path first,
// each argument in double quotes) in the caller's environment and current
// directory, without waiting for it. The buffer may be changed by the call.
// True when the process was created.
bool StartProcess(std::span<char> commandLine);

// Shows `text` in a message box with an OK button and no owner, and returns
// when it is closed. A null `caption` stands for the system's default one.
void ShowMessageBox(const char* caption, const char* text);

}  // namespace orvella::setup
