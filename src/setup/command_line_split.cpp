/*
 * Walks the line once, collecting characters into the current argument until an unquoted blank or
 * tab ends it; quotes only switch grouping on and off and are never copied.
 */
#include "setup/command_line_split.h"

namespace orvella::setup {

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::string argument;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            // Marking the argument as started here is what lets a bare pair of quotes yield one
            // empty argument.
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) {
                arguments.push_back(std::move(argument));
                argument.clear();
                inArgument = false;
            }
        } else {
            argument += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace orvella::setup
