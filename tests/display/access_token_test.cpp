/*
 * Tests AccessToken. Generate must succeed and give a string of kHexLength lowercase hex digits
 * that differs between two tokens. Matches must accept only that exact string and reject a changed
 * digit, a prefix, a longer string, the empty string, and any string shown to a token not yet
 * generated.
 */
#include "display/access_token.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella {
namespace {

TEST(AccessToken, IsThirtyTwoLowercaseHexDigitsAndNewEachTime) {
    AccessToken first;
    AccessToken second;
    ASSERT_TRUE(first.Generate());
    ASSERT_TRUE(second.Generate());
    EXPECT_EQ(first.Hex().size(), AccessToken::kHexLength);
    EXPECT_EQ(first.Hex().find_first_not_of("0123456789abcdef"), std::string::npos) << first.Hex();
    EXPECT_NE(first.Hex(), second.Hex());
}

TEST(AccessToken, MatchesOnlyItself) {
    AccessToken token;
    ASSERT_TRUE(token.Generate());
    const std::string hex = token.Hex();
    auto flipped = [&](size_t at) {
        std::string other = hex;
        // A '0' becomes '1' and any other digit becomes '0', so the copy always differs at that
        // position.
        other[at] = other[at] == '0' ? '1' : '0';
        return other;
    };
    std::string upper = hex;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        const char* name;
        std::string presented;
        bool matches;
    };
    const Case cases[] = {
        {"itself", hex, true},
        {"first digit differs", flipped(0), false},
        {"last digit differs", flipped(hex.size() - 1), false},
        {"prefix", hex.substr(0, hex.size() - 1), false},
        {"longer", hex + "0", false},
        {"empty", "", false},
        {"upper case", upper, upper == hex},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(token.Matches(c.presented), c.matches) << c.name;
    }
}

TEST(AccessToken, NotGeneratedMatchesNothing) {
    AccessToken token;
    EXPECT_FALSE(token.Matches(""));
    // Before Generate, even a string of the right length is refused.
    EXPECT_FALSE(token.Matches(std::string(AccessToken::kHexLength, '0')));
}

}  // namespace
}  // namespace orvella
