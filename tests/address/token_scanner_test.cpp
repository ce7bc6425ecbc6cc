#include "address/token_scanner.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvella {
namespace {

std::vector<WideString> AllTokens(const char16_t* text, const char16_t* delimiters) {
    TokenScanner scanner(text, delimiters);
    std::vector<WideString> tokens;
    while (const char16_t* token = scanner.Next()) {
        tokens.emplace_back(token);
    }
    // Once exhausted it stays so.
    EXPECT_EQ(scanner.Next(), nullptr);
    return tokens;
}

struct ScanCase {
    const char16_t* text;
    const char16_t* delimiters;
    std::vector<WideString> tokens;
};

TEST(TokenScannerTest, SplitsTexts) {
    const ScanCase cases[] = {
        {u"name=\"a b\" size=30>", u"< =>", {u"name", u"a b", u"size", u"30"}},
        {u"<input  type=text   size=30>", u"< =>", {u"input", u"type", u"text", u"size", u"30"}},
        {u"<INPUT type=date>", u"<> ", {u"INPUT", u"type=date"}},
        {u"value=\"unclosed > x", u"< =>", {u"value", u"unclosed > x"}},
        {u"value=\"\" name=n", u"< =>", {u"value", u"", u"name", u"n"}},
        {u"a\"b\"c", u" ", {u"a\"b\"c"}},
        {u"< => ==", u"< =>", {}},
        {u"", u"< =>", {}},
        {u"one two", nullptr, {u"one two"}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        EXPECT_EQ(AllTokens(c.text, c.delimiters), c.tokens);
    }
}

TEST(TokenScannerTest, ReportsWhereEachTokenLies) {
    const char16_t text[] = u"size=\"30\" name=n";
    TokenScanner scanner(text, u"< =>");
    ASSERT_NE(scanner.Next(), nullptr);
    ASSERT_NE(scanner.Next(), nullptr);
    // The quoted value: after the opening quote up to the closing one.
    EXPECT_EQ(scanner.TokenStart() - text, 6);
    EXPECT_EQ(scanner.TokenEnd() - text, 8);
    ASSERT_NE(scanner.Next(), nullptr);
    ASSERT_NE(scanner.Next(), nullptr);
    // The last token ends at the end of the text.
    EXPECT_EQ(scanner.TokenStart() - text, 15);
    EXPECT_EQ(scanner.TokenEnd() - text, 16);
}

}  // namespace
}  // namespace orvella
