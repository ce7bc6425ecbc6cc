#pragma once

#include <string>
#include <string_view>

namespace orvella {

// A base directory of the user's files in the manner of the desktop's base
// directory rules: the directory that `variable` names (XDG_CONFIG_HOME,
// XDG_CACHE_HOME), else `underHome` (".config", ".cache") under $HOME; empty
// when neither is set to an absolute path, since a relative one is to be
// ignored. The environment is read at every call.
//
//     const std::string base = UserDirectory("XDG_CACHE_HOME", ".cache");
//     if (!base.empty()) { ... base + "/orvella/urlcache" ... }
std::string UserDirectory(const char* variable, std::string_view underHome);

}  // namespace orvella
