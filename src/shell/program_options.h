#pragma once

// The command line of the program `orvella` (docs/shell.md).

#include <optional>
#include <span>
#include <string>

#include "display/display_server.h"

namespace orvella {

// What a wrong call prints on standard error, and the start of the help.
inline constexpr char kProgramUsage[] =
    "usage: orvella [--store DIR] [--port N] [--no-browser] [FILE.pqa]\n"
    "       orvella --help\n";

struct ProgramOptions {
    bool help = false;
    std::optional<std::string> store;
    DisplayOptions display;
    bool noBrowser = false;
    std::optional<std::string> file;
};

// Reads `arguments`, the command line after the program's name, into
// `options`. False for a wrong call (an unknown option, an option without
// its value, a port that is no number, two files), with `error` set to what
// to tell the user.
bool ParseProgramOptions(std::span<const char* const> arguments, ProgramOptions& options,
                         std::string& error);

// The text of --help.
std::string ProgramHelp();

}  // namespace orvella
