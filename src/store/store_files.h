#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvella {

// Helpers for the files of the store directory.

// True for a name that can be joined to the store directory without leaving
// it: not empty, no '/', '\\' or zero byte, not "." or "..". Names of files
// and applications come from URLs and database headers, so a name such as
// "../x" or "a\\..\\b" must not reach outside the store.
bool IsPlainStoreName(std::string_view name);

// True for a name that stands for one of the files the running program
// keeps in the store for itself: cmd.tmp (the path a second start hands
// over) and orvella.lock (the instance's lock). Letter case, and dots and
// spaces at the end, are ignored, as a store on a file system that ignores
// them would. Local addresses never serve these.
bool IsStoreWorkingFile(std::string_view name);

// True for a name under which an imported application may be stored: a
// plain store name that cannot be one of the store's own files. Those are
// index.bin, cmd.tmp, orvella.lock (held by the running instance), every
// BMP picture (the fall-back icons, the pictures served under "/local/"),
// the hidden temporary files of replacements and the network's temporary
// images ("tmp" and a number). Import also refuses an existing file of the
// store that is no application; `pqa build --name` refuses what this
// refuses, so that a built file can always be imported.
bool IsApplicationStoreName(std::string_view name);

// "<dir>/<name>".
std::string JoinStorePath(const std::string& dir, std::string_view name);

// The largest store file that "/local/" addresses serve. The pictures that
// local pages show are a few KiB; a stray large file in the store must not
// make one request hold a large part of memory.
inline constexpr uint64_t kMaxServedStoreFileBytes = 16u << 20;

}  // namespace orvella
