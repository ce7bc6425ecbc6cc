/*
 * Checks conversion between the ANSI code page, UTF-16 and UTF-8, the replacement of malformed
 * input, and the IsLetter test. Each code-page case runs in both directions, so a round trip must
 * give back the original text.
 */
#include "base/text_conversion.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

TEST(TextConversion, AnsiCodePageBothWays) {
    struct Case {
        std::string ansi;
        std::u16string wide;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {"\x80\x85\x8A\x99\x9F", u"\u20ac\u2026\u0160\u2122\u0178"},
        {"\xA0\xE9\xFF", u"\u00a0\u00e9\u00ff"},
        // Unassigned bytes keep their value.
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008d\u008f\u0090\u009d"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide);
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi);
    }
    // Each character outside the code page becomes one question mark.
    EXPECT_EQ(WideToAnsi(u"\u4e2d\u0100x"), "??x");
}

TEST(TextConversion, Utf8BothWays) {
    // U+1F600 is a surrogate pair in UTF-16 and four bytes in UTF-8.
    EXPECT_EQ(WideToUtf8(u"\u00e9\u20ac\U0001F600"), "\u00e9\u20ac\U0001F600");
    EXPECT_EQ(Utf8ToWide("\u00e9\u20ac\U0001F600"), u"\u00e9\u20ac\U0001F600");
    EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\u00e9");
    EXPECT_EQ(Utf8ToAnsi("caf\u00e9 \u20ac"), "caf\xE9 \x80");
}

TEST(TextConversion, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\ufffd");                    // cut short
    // Each byte of an overlong or surrogate encoding gives its own U+FFFD.
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\ufffd\ufffd");            // overlong
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\ufffd\ufffd\ufffd");  // a surrogate
    EXPECT_EQ(Utf8ToWide("\xFFok"), u"\ufffdok");
    // A lone high surrogate has no UTF-8 form and becomes U+FFFD.
    EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800') + u"x"), "\ufffdx");
}

TEST(TextConversion, Letters) {
    for (char16_t letter :
         {u'a', u'Z', u'\u00e9', u'\u00c0', u'\u00aa', u'\u0160', u'\u03b1', u'\u4e2d'}) {
        EXPECT_TRUE(IsLetter(letter)) << static_cast<int>(letter);
    }
    // × and ÷ sit among the Latin-1 letters but are not letters, and neither is a lone surrogate.
    for (char16_t other : {u'0', u'_', u' ', u'/', u'\u00d7', u'\u00f7', u'\u20ac', u'\xD800'}) {
        EXPECT_FALSE(IsLetter(other)) << static_cast<int>(other);
    }
}

}  // namespace
}  // namespace orvella
