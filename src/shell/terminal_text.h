#pragma once

#include <string>
#include <string_view>

namespace orvella {

// `text` as the program prints it on a terminal: a path given on the command
// line may hold any byte but '/' and zero, and a newline, a carriage return
// or an escape sequence in it must not forge lines or drive the terminal.
// The control characters (below 0x20, 0x7F, and U+0080 to U+009F in UTF-8)
// come out as visible escapes ("\n", "\r", "\t", "\x1b", "\u009b") and a
// backslash as "\\", so that the printed text reads back unambiguously.
// Every other byte is kept.
std::string TerminalText(std::string_view text);

}  // namespace orvella
