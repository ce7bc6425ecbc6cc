#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvella::setup {

// Splits a command line into its arguments, the way the Win32 build's process
// creation reads it: blanks and tabs separate arguments, except between
// double quotes, which group and are dropped ("\"/a b/m\" \"/c d/install.ini\""
// gives "/a b/m" and "/c d/install.ini"). A quote left open runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace orvella::setup
