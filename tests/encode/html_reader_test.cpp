#include "encode/html_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvella {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

Attributes AttributesOf(const HtmlToken& token) {
    Attributes attributes;
    for (const HtmlAttribute& attribute : token.attributes) {
        attributes.emplace_back(attribute.name, attribute.value);
    }
    return attributes;
}

TEST(HtmlReader, FirstAttributeOfANameCountsAndOrderIsKept) {
    struct Case {
        const char* html;
        Attributes attributes;
    };
    const Case cases[] = {
        {"<p a=1 b=2 A=3 c=4 B='5' a=6>", {{"a", "1"}, {"b", "2"}, {"c", "4"}}},
        // An empty or absent value counts as much as any other.
        {"<input value=\"\" value=x name=n>", {{"value", ""}, {"name", "n"}}},
        {"<td nowrap nowrap=yes width=3>", {{"nowrap", ""}, {"width", "3"}}},
        {"<b c=3 b=2 a=1 c=0>", {{"c", "3"}, {"b", "2"}, {"a", "1"}}},
        // An end tag carries none.
        {"</b x=1 x=2>", {}},
    };
    for (const Case& c : cases) {
        const std::vector<HtmlToken> tokens = ReadHtml(c.html);
        ASSERT_EQ(tokens.size(), 1u) << c.html;
        EXPECT_EQ(AttributesOf(tokens[0]), c.attributes) << c.html;
    }
}

// A tag of very many attributes, each name given twice: the first values are
// kept, in order. Reading it must take time in proportion to its length.
TEST(HtmlReader, ReadsATagOfVeryManyAttributes) {
    constexpr int kNames = 100000;
    std::string html = "<p";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kNames; ++i) {
            html += " n" + std::to_string(i) + "=" + std::to_string(round == 0 ? i : -i - 1);
        }
    }
    html += ">after";
    const std::vector<HtmlToken> tokens = ReadHtml(html);
    ASSERT_EQ(tokens.size(), 2u);
    const std::vector<HtmlAttribute>& attributes = tokens[0].attributes;
    ASSERT_EQ(attributes.size(), static_cast<size_t>(kNames));
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(attributes[i].name, "n" + std::to_string(i));
        ASSERT_EQ(attributes[i].value, std::to_string(i));
    }
    EXPECT_EQ(tokens[1].text, "after");
}

}  // namespace
}  // namespace orvella
