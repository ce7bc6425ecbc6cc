#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvella {

// Helpers for the files of the store directory.

// True for a name that can be joined to the store directory without leaving
// it: not empty, no '/', '\\' or zero byte, not "." or "..". Names of files
// and applications come from URLs and database headers, so a name such as
// "../x" or "a\\..\\b" must not reach outside the store.
bool IsPlainStoreName(std::string_view name);

// True for a name under which an imported application may be stored: a
// plain store name that cannot be one of the store's own files. Those are
// index.bin, cmd.tmp, every BMP picture (the fall-back icons, the pictures
// served under "/local/"), the hidden temporary files of replacements and
// the network's temporary images ("tmp" and a number). Import also refuses
// an existing file of the store that is no application; `pqa build --name`
// refuses what this refuses, so that a built file can always be imported.
bool IsApplicationStoreName(std::string_view name);

// "<dir>/<name>".
std::string JoinStorePath(const std::string& dir, std::string_view name);

// Reads up to `size` bytes at `offset`, retrying after interruptions and
// partial reads. Returns the number of bytes read; what lies past the end of
// the file is left as it was in `into`.
size_t ReadAllAt(int fd, uint64_t offset, void* into, size_t size);

}  // namespace orvella
