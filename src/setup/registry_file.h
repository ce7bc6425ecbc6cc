#pragma once

#include <span>
#include <string>

// The Linux build's stand-in for the registry: a key is a text file under
// $XDG_CONFIG_HOME/orvella/registry (or ~/.config/orvella/registry), at the
// key's path with '/' for '\\' ("HKEY_LOCAL_MACHINE/Software/.../CEAppMgr.exe"),
// and holds the key's default value.

namespace orvella::setup {

// The file of the key `keyPath` (backslash-separated) under the local
// machine's root; empty when neither XDG_CONFIG_HOME nor HOME is an absolute
// path.
std::string RegistryFilePath(const char* keyPath);

// Reads the value in the file at `path` into `value`. The file holds the
// value's text; one line end after it ("\n" or "\r\n") is not part of it.
// False, with `value` empty, when the file is missing or not a regular file,
// the text holds a zero byte, or it does not fit `value` with its zero.
bool ReadRegistryFile(const std::string& path, std::span<char> value);

}  // namespace orvella::setup
