#include "shell/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella {
namespace {

TEST(TerminalText, ControlCharactersComeOutAsVisibleEscapes) {
    const struct {
        const char* name;
        std::string text;
        std::string printed;
    } cases[] = {
        {"a plain path", "/home/jo/Guide.pqa", "/home/jo/Guide.pqa"},
        {"letters beyond ASCII", "/tmp/Caf\xc3\xa9 \xe2\x82\xac.pqa",
         "/tmp/Caf\xc3\xa9 \xe2\x82\xac.pqa"},
        {"a forged line", "/tmp/a\nOrvella: done\r.pqa", "/tmp/a\\nOrvella: done\\r.pqa"},
        {"an escape sequence", "/tmp/\x1b[2J\x1b]0;title\x07.pqa",
         "/tmp/\\x1b[2J\\x1b]0;title\\x07.pqa"},
        {"a tab and a delete", "a\tb\x7f", "a\\tb\\x7f"},
        {"a backslash, so escapes read back", "a\\nb", "a\\\\nb"},
        {"a C1 control in UTF-8",
         "a\xc2\x9b"
         "31mb",
         "a\\u009b31mb"},
        {"a letter of the same lead byte", "\xc2\xa9", "\xc2\xa9"},
        {"a lead byte at the end", "a\xc2", "a\xc2"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(TerminalText(test.text), test.printed);
    }
}

}  // namespace
}  // namespace orvella
