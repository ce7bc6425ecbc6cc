#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvella {

// Replaces `names` with the names (not paths) of the regular files in `dir`
// whose names end with `suffix`, compared without regard to ASCII case as the
// handheld's "*.pqa" pattern does, sorted by byte value. Links to regular
// files count as files. False, with `names` empty, when the directory cannot
// be read.
//
//   std::vector<std::string> apps;
//   if (ListDirectory(storeDir, ".pqa", apps)) ...
bool ListDirectory(const std::string& dir, std::string_view suffix,
                   std::vector<std::string>& names);

}  // namespace orvella
