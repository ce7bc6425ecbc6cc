#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The paths and the command line with which setup starts the application
// manager, each built into a buffer of fixed size that it never writes past.

namespace orvella::setup {

// The sizes of setup's path and command-line buffers, terminating zero
// included.
inline constexpr size_t kPathBytes = 260;
inline constexpr size_t kCommandLineBytes = 520;

// Writes into `installFile` the path of "install.ini" beside the executable
// at `ownPath`: `ownPath` cut at its last `separator` (which goes too), then
// the separator and "install.ini". So "C:\\setup.exe" gives "C:\\install.ini".
// False, with `installFile` empty, when `ownPath` holds no separator or the
// result does not fit `installFile` with its zero.
bool InstallationFilePath(std::string_view ownPath, char separator, std::span<char> installFile);

// Writes `"manager" "installFile"` (each path in double quotes, one blank
// between) into `commandLine`. False, with `commandLine` empty, when the line
// does not fit with its zero, or when a path holds a double quote and so could
// not reach the started program whole.
bool BuildCommandLine(std::string_view manager, std::string_view installFile,
                      std::span<char> commandLine);

}  // namespace orvella::setup
