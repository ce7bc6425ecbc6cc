// pqa: inspects and extracts web clipping applications (.pqa files).

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "pqa_tool.h"

namespace orvella::pqa {
namespace {

constexpr std::string_view kUsage =
    "Usage: pqa COMMAND ARGUMENTS...\n"
    "Inspects, extracts and builds web clipping applications (.pqa files), and\n"
    "works with an application store as the viewer does.\n"
    "\n"
    "  pqa info FILE [--json]    the names, icons and records of the application\n"
    "  pqa html FILE RECORD      the HTML of a page record\n"
    "  pqa image FILE RECORD     an image record as a BMP file\n"
    "  pqa icon FILE big|small   an icon as the store keeps it: a 1-bit BMP of\n"
    "                            32 x 22 (150 bytes) or 15 x 9 (98 bytes)\n"
    "  pqa extract FILE DIR [--max-bytes N]\n"
    "                            pages, images, icons and an index.html in DIR,\n"
    "                            at most N bytes in all (by default {max-bytes})\n"
    "  pqa build DIR -o FILE [--name NAME] [--title TITLE] [--version N]\n"
    "                            an application from DIR: index.html is the\n"
    "                            first page; the other pages (.html, .htm) and\n"
    "                            images (.bmp, .png, .gif) become records named\n"
    "                            after their files; icon-big.* (32 x 22) and\n"
    "                            icon-small.* (15 x 9) become the icons\n"
    "  pqa serve STORE PATH [--rewrite]\n"
    "                            what the store serves for the local address\n"
    "                            PATH (\"/\", \"/App.pqa/1\", ...); --rewrite: a\n"
    "                            page as the view shows it, in UTF-8\n"
    "  pqa import STORE FILE [--yes|--no]\n"
    "                            copies an application into the store; the\n"
    "                            answer to replacing a newer stored version\n"
    "                            (asked on a terminal, otherwise no)\n"
    "  pqa list STORE            the store's index: number, name, title\n"
    "\n"
    "html, image and icon write the file's bytes to standard output.\n"
    "A RECORD that begins with a letter is a record name, in any case; any\n"
    "other RECORD is the number formed by its leading digits, so \"3a\" is\n"
    "record 3 and \"_top\" is record 0. Records are numbered from 0.\n"
    "\n"
    "Exit status: 0 success; 1 no such record, a record of another kind, a\n"
    "damaged file or a failed write; 2 a wrong call.\n";

// The usage text with the default limit of extract filled in.
std::string Usage() {
    std::string usage(kUsage);
    constexpr std::string_view kMarker = "{max-bytes}";
    usage.replace(usage.find(kMarker), kMarker.size(), std::to_string(kDefaultExtractMaxBytes));
    return usage;
}

int WrongCall(std::string_view problem) {
    std::string text = "pqa: ";
    text.append(problem).append("\n").append(Usage());
    std::fputs(text.c_str(), stderr);
    return kWrongCall;
}

struct Command {
    std::string_view name;
    std::string_view arguments;  // for the message of a wrong call
    size_t count;                // positional arguments after the command
    bool takesJson;
    bool takesMaxBytes;
};

constexpr Command kCommands[] = {
    {"info", "FILE", 1, true, false},
    {"html", "FILE RECORD", 2, false, false},
    {"image", "FILE RECORD", 2, false, false},
    {"icon", "FILE big|small", 2, false, false},
    {"extract", "FILE DIR [--max-bytes N]", 2, false, true},
};

// pqa build DIR -o FILE [--name NAME] [--title TITLE] [--version N]; the
// options may come in any order, before or after DIR.
int Build(const std::vector<std::string>& args) {
    constexpr std::string_view kCall =
        "pqa build takes DIR -o FILE [--name NAME] [--title TITLE] [--version N]";
    BuildOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg != "-o" && arg != "--output" && arg != "--name" && arg != "--title" &&
            arg != "--version") {
            return WrongCall("unknown option \"" + arg + "\" for build");
        }
        if (i + 1 == args.size()) {
            return WrongCall(arg + " needs a value");
        }
        const std::string& value = args[++i];
        if (arg == "-o" || arg == "--output") {
            options.output = value;
        } else if (arg == "--name") {
            options.name = value;
        } else if (arg == "--title") {
            options.title = value;
        } else {
            const bool digits = !value.empty() && value.size() <= 5 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoul(value) > 0xFFFF) {
                return WrongCall("the version is a number from 0 to 65535, not \"" + value + "\"");
            }
            options.version = static_cast<uint16_t>(std::stoul(value));
        }
    }
    if (positional.size() != 1 || options.output.empty()) {
        return WrongCall(kCall);
    }
    options.dir = positional[0];
    return RunBuild(options);
}

// pqa serve STORE PATH [--rewrite], pqa import STORE FILE [--yes|--no],
// pqa list STORE; options in any place, "--" ends them.
int StoreCommand(const std::vector<std::string>& args) {
    const std::string& name = args[0];
    std::vector<std::string> positional;
    bool rewrite = false;
    ImportAnswer answer = ImportAnswer::Ask;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && name == "serve" && arg == "--rewrite") {
            rewrite = true;
        } else if (!optionsEnded && name == "import" && (arg == "--yes" || arg == "--no")) {
            const ImportAnswer given = arg == "--yes" ? ImportAnswer::Yes : ImportAnswer::No;
            if (answer != ImportAnswer::Ask && answer != given) {
                return WrongCall("--yes and --no exclude each other");
            }
            answer = given;
        } else if (!optionsEnded && arg.starts_with("--")) {
            return WrongCall("unknown option \"" + arg + "\" for " + name);
        } else {
            positional.push_back(arg);
        }
    }
    if (name == "serve") {
        if (positional.size() != 2) {
            return WrongCall("pqa serve takes STORE PATH [--rewrite]");
        }
        return RunServe(positional, rewrite);
    }
    if (name == "import") {
        if (positional.size() != 2) {
            return WrongCall("pqa import takes STORE FILE [--yes|--no]");
        }
        return RunImport(positional, answer);
    }
    if (positional.size() != 1) {
        return WrongCall("pqa list takes STORE");
    }
    return RunList(positional);
}

int Run(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return std::fflush(stdout) == 0 ? kSuccess : kFailure;
        }
    }
    if (args.empty()) {
        return WrongCall("no command given");
    }
    if (args[0] == "build") {
        return Build(args);
    }
    if (args[0] == "serve" || args[0] == "import" || args[0] == "list") {
        return StoreCommand(args);
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (args[0] == c.name) {
            command = &c;
        }
    }
    if (command == nullptr) {
        return WrongCall("unknown command \"" + args[0] + "\"");
    }
    // Only "--json" (for info) and "--max-bytes N" (for extract) are
    // options; after "--" everything is an argument. Other words that start
    // with "-" are arguments too, so that "-1" can be a RECORD.
    std::vector<std::string> positional;
    bool json = false;
    uint64_t maxBytes = kDefaultExtractMaxBytes;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--json" && command->takesJson) {
            json = true;
        } else if (!optionsEnded && arg == "--max-bytes" && command->takesMaxBytes) {
            if (i + 1 == args.size()) {
                return WrongCall(arg + " needs a value");
            }
            if (!ParseDecimal(args[++i], maxBytes)) {
                return WrongCall("the byte limit is a number of bytes in decimal digits, not \"" +
                                 args[i] + "\"");
            }
        } else if (!optionsEnded && arg.starts_with("--")) {
            return WrongCall("unknown option \"" + arg + "\" for " + std::string(command->name));
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != command->count) {
        return WrongCall("pqa " + std::string(command->name) + " takes " +
                         std::string(command->arguments));
    }
    if (command->name == "info") {
        return RunInfo(positional, json);
    }
    if (command->name == "html") {
        return RunHtml(positional);
    }
    if (command->name == "image") {
        return RunImage(positional);
    }
    if (command->name == "icon") {
        if (positional[1] != "big" && positional[1] != "small") {
            return WrongCall("the icon is \"big\" or \"small\", not \"" + positional[1] + "\"");
        }
        return RunIcon(positional);
    }
    return RunExtract(positional, maxBytes);
}

}  // namespace
}  // namespace orvella::pqa

int main(int argc, char** argv) {
    // A closed pipe must show as a failed write (exit 1), not end the
    // process by a signal.
    signal(SIGPIPE, SIG_IGN);
    return orvella::pqa::Run(std::vector<std::string>(argv + 1, argv + argc));
}
