#include "shell/program_options.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "shell/start_up.h"

namespace orvella {

bool ParseProgramOptions(std::span<const char* const> arguments, ProgramOptions& options,
                         std::string& error) {
    const auto refuse = [&error] {
        error = kProgramUsage;
        return false;
    };
    ProgramOptions read;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (optionsEnded || !argument.starts_with("-") || argument == "-") {
            if (read.file) {
                return refuse();
            }
            read.file = std::string(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            read.help = true;
        } else if (argument == "--no-browser") {
            read.noBrowser = true;
        } else if (argument == "--store" && hasValue && *arguments[i + 1] != '\0') {
            read.store = arguments[++i];
        } else if (argument == "--port" && hasValue) {
            uint16_t port = 0;
            if (!ParseDecimal(arguments[++i], port)) {
                return refuse();
            }
            read.display = {.port = port, .portAttempts = 1};
        } else {
            return refuse();
        }
    }
    options = std::move(read);
    return true;
}

std::string ProgramHelp() {
    constexpr char kFormat[] =
        "%s\n"
        "Orvella shows Palm Web Clipping applications (.pqa files) kept in its store\n"
        "directory. Its screen is a page in your web browser, served on 127.0.0.1;\n"
        "the program prints the page's address and opens it.\n"
        "\n"
        "  FILE.pqa      import this application file into the store and open it;\n"
        "                when Orvella already runs on the same store, the running\n"
        "                program imports and opens it, and this start ends\n"
        "  --store DIR   the store directory (default: $%s when set, else\n"
        "                %s beside the program)\n"
        "  --port N      serve the screen on port N only (0: any free port; default:\n"
        "                %u, or the next free one of the %d after it)\n"
        "  --no-browser  only print the screen's address, open no browser\n"
        "  --help        show this text\n"
        "\n"
        "Only one Orvella runs per store directory: starting it again brings the\n"
        "running one's screen forward. The settings (zip code, layout of the list)\n"
        "are kept in $XDG_CONFIG_HOME/orvella/settings.json, or\n"
        "~/.config/orvella/settings.json when XDG_CONFIG_HOME is not set.\n"
        "Ctrl+C ends the program as its OK button does.\n";
    const auto port = static_cast<unsigned>(kDefaultDisplayPort);
    const int others = kDefaultDisplayPortAttempts - 1;
    const int size = std::snprintf(nullptr, 0, kFormat, kProgramUsage, kStoreEnvironment,
                                   kStoreDirName, port, others);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, kFormat, kProgramUsage, kStoreEnvironment,
                  kStoreDirName, port, others);
    return text;
}

}  // namespace orvella
