#include "base/ascii.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

TEST(Ascii, SpacesAreThoseOfHtmlAndNoByteAbove0x7F) {
    for (char c : std::string_view(" \t\n\f\r")) {
        EXPECT_TRUE(IsAsciiSpace(c)) << int(c);
    }
    for (char c : std::string_view("\v\0a\xa0\x85", 5)) {
        EXPECT_FALSE(IsAsciiSpace(c)) << int(c);
    }
    EXPECT_TRUE(IsCSpace('\v'));
    EXPECT_TRUE(IsCSpace(u'\v'));
    EXPECT_FALSE(IsCSpace(u'\u00A0'));
    EXPECT_FALSE(IsCSpace('\x0E'));
    EXPECT_EQ(TrimAsciiSpace("\r\n a b\t\f"), "a b");
    EXPECT_EQ(TrimAsciiSpace(" \t "), "");
    EXPECT_EQ(AsciiLower("AbC\xC4z"), "abc\xC4z");
}

TEST(Ascii, ComparesAndFindsWithoutRegardToCase) {
    EXPECT_TRUE(EqualsIgnoringCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(EqualsIgnoringCase("a", "ab"));
    EXPECT_FALSE(EqualsIgnoringCase("\xC4", "\xE4"));
    EXPECT_TRUE(StartsWithIgnoringCase("JavaScript:x", "javascript:"));
    EXPECT_FALSE(StartsWithIgnoringCase("java", "javascript:"));
    EXPECT_TRUE(EndsWithIgnoringCase("Guide.PQA", ".pqa"));
    EXPECT_FALSE(EndsWithIgnoringCase("pqa", ".pqa"));
    EXPECT_EQ(FindIgnoringCase("<p></SCRIPT>", "</script"), 3u);
    EXPECT_EQ(FindIgnoringCase("ab", "abc"), std::string_view::npos);
    EXPECT_EQ(FindIgnoringCase("abab", "AB", 1), 2u);
    EXPECT_EQ(FindIgnoringCase("ab", "", 2), 2u);
}

TEST(Ascii, SchemeLengthFollowsTheUrlGrammar) {
    const struct {
        std::string_view text;
        size_t length;
    } cases[] = {
        {"http://x", 4}, {"A+b-c.d:", 7}, {"mailto:a", 6}, {"/a:b", 0}, {"a b:c", 0},
        {"1http:", 0},   {"http", 0},     {"", 0},         {":x", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SchemeLength(c.text), c.length) << c.text;
    }
}

}  // namespace
}  // namespace orvella
