#include "address/page_rewriter.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

// The ninth of March 2024, 7:05 in the morning.
std::tm NinthOfMarch() {
    std::tm now{};
    now.tm_year = 124;
    now.tm_mon = 2;
    now.tm_mday = 9;
    now.tm_hour = 7;
    now.tm_min = 5;
    return now;
}

WideString Rewrite(const char* text) {
    WideString page;
    RewritePage(text, NinthOfMarch(), page);
    return page;
}

struct RewriteCase {
    const char* input;
    const char16_t* output;
};

TEST(RewritePageTest, RewritesInputFields) {
    const RewriteCase cases[] = {
        {"plain text, no tags at all", u"plain text, no tags at all"},
        {"", u""},
        // Widths: × 0.67 + 1, truncated; quotes kept; no size gets size=10.
        {"<input size=30>", u"<input size=21>"},
        {"<INPUT TYPE=text SIZE=12 name=a>", u"<INPUT TYPE=text SIZE=9 name=a>"},
        {"<input type=\"password\" size=\"1\">", u"<input type=\"password\" size=\"1\">"},
        {"<input size=abc>", u"<input size=1>"},
        {"<input size=-30>", u"<input size=-19>"},
        {"<input size=99999999999999>", u"<input size=670000000>"},
        {"<input name=q>", u"<input name=q size=10>"},
        {"<input size>", u"<input size size=10>"},
        {"a<input type=text>b<input size=30>c", u"a<input type=text size=10>b<input size=21>c"},
        // Tags left alone.
        {"<input type=submit value=Go>", u"<input type=submit value=Go>"},
        {"<A HREF=\"/x\">x</A><form action=/f>", u"<A HREF=\"/x\">x</A><form action=/f>"},
        {"<b>bold</b><table><tr><td>", u"<b>bold</b><table><tr><td>"},
        // "<>" and an unclosed "<" end the rewriting.
        {"<input>x<><input>", u"<input size=10>x<><input>"},
        {"<input>x<input", u"<input size=10>x<input"},
        // Bytes of the code page come out as their characters.
        {"caf\xe9 <input>", u"caf\u00e9 <input size=10>"},
        // Picker fields: a value of 0 or none is today or now.
        {"<input type=datepicker name=when value=0>",
         u"<input name=when size=8 type=text value='2024-3-9'><a href='/datepicker#when#2024-3-9'>"
         u"<img src='file:///local/calendar.bmp'></a>"},
        {"x<INPUT TYPE=DatePicker NAME=when value=\"2020-12-31\">y",
         u"x<input name=when size=8 type=text value='2020-12-31'><a "
         u"href='/datepicker#when#2020-12-31'><img src='file:///local/calendar.bmp'></a>y"},
        {"<input type=timepicker name=at value=9-30>",
         u"<input name=at size=8 type=text value='9-30'><a href='/timepicker#at#9-30'>"
         u"<img src='file:///local/time.bmp'></a>"},
        {"<input type=timepicker name=at>",
         u"<input name=at size=8 type=text value='7-5'><a href='/timepicker#at#7-5'>"
         u"<img src='file:///local/time.bmp'></a>"},
        // Without a name the field stays, and the pass goes on.
        {"<input type=datepicker value=0><input>",
         u"<input type=datepicker value=0><input size=10>"},
        // Names and values cannot break out of the generated markup.
        {"<input type=timepicker name=\"a onclick=f()'<b\" value=\"&\">",
         u"<input name=a&#32;onclick=f()&#39;&lt;b size=8 type=text value='&amp;'>"
         u"<a href='/timepicker#a&#32;onclick=f()&#39;&lt;b#&amp;'>"
         u"<img src='file:///local/time.bmp'></a>"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Rewrite(c.input), c.output);
    }
}

TEST(RewritePageTest, LeavesAPickerThatWouldNotFitUnchanged) {
    std::string tag = "<input type=datepicker name=" + std::string(300, 'n') + " value=1>";
    EXPECT_EQ(Rewrite(("x" + tag + "<input>").c_str()),
              u"x" + AnsiToWide(tag) + u"<input size=10>");
}

TEST(RewritePageTest, AppendsToWhatThePageHolds) {
    WideString page = u"head:";
    RewritePage(nullptr, page);
    EXPECT_EQ(page, u"head:");
    RewritePage("<input>", page);
    EXPECT_EQ(page, u"head:<input size=10>");
}

TEST(ResolveUrlTest, MakesTargetsAbsolute) {
    struct Case {
        const char16_t* base;
        const char16_t* url;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"http://orvella/Help.pqa/2", u"/Help.pqa/3", u"http://orvella/Help.pqa/3"},
        {u"http://orvella/Help.pqa/2", u"Index", u"http://orvella/Help.pqa/Index"},
        {u"http://orvella/Help.pqa/2", u"/datepicker#when#2024-3-9",
         u"http://orvella/datepicker#when#2024-3-9"},
        // Anything with "://" is taken as written, even when not absolute.
        {u"http://orvella/", u"https://example.org/a b", u"https://example.org/a b"},
        {u"http://orvella/", u"go?to=http://x", u"go?to=http://x"},
        {u"http://a/b/c/d;p?q", u"../g", u"http://a/b/g"},
        {u"http://a/b/c/d;p?q", u"mailto:joe@example.org", u"mailto:joe@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        WideString result;
        EXPECT_TRUE(ResolveUrl(c.base, c.url, result));
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ResolveUrlTest, AFailedCombinationKeepsTheResult) {
    WideString result;
    EXPECT_FALSE(ResolveUrl(u"no base", u"g", result));
    result = u"kept";
    EXPECT_TRUE(ResolveUrl(u"no base", u"g", result));
    EXPECT_EQ(result, u"kept");
}

}  // namespace
}  // namespace orvella
