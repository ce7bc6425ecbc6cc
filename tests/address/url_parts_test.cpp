#include "address/url_parts.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

enum Kind { Network, ListIcons, ListLines, DatePicker, TimePicker, LocalFile, Application };

struct ParseCase {
    const char16_t* input;
    Kind kind;
    const char16_t* url;  // the normalised form for local URLs
    const char16_t* host;
    const char16_t* path;
    const char16_t* app;
    const char16_t* rest;
    int32_t port;
    bool secure;
};

TEST(UrlPartsTest, ClassifiesEveryKindOfUrl) {
    const ParseCase cases[] = {
        // The list page, in both layouts; the layout name in any case.
        {u"http://orvella/", ListIcons, u"http://orvella/", u"orvella", u"/", u"", u"", 80, false},
        {u"http://orvella", ListIcons, u"http://orvella/", u"orvella", u"/", u"", u"", 80, false},
        {u"http://ORVELLA/", ListIcons, u"http://orvella/", u"ORVELLA", u"/", u"", u"", 80, false},
        {u"https://orvella/", ListIcons, u"http://orvella/", u"orvella", u"/", u"", u"", 443, true},
        {u"http://orvella/ListView", ListLines, u"http://orvella/", u"orvella", u"/ListView", u"",
         u"", 80, false},
        {u"http://orvella/LISTVIEW", ListLines, u"http://orvella/", u"orvella", u"/LISTVIEW", u"",
         u"", 80, false},
        // Picker links keep their fragment in the path only.
        {u"http://orvella/datepicker#when#2024-3-9", DatePicker, u"http://orvella/", u"orvella",
         u"/datepicker#when#2024-3-9", u"", u"", 80, false},
        {u"http://orvella/timepicker#at#9-30", TimePicker, u"http://orvella/", u"orvella",
         u"/timepicker#at#9-30", u"", u"", 80, false},
        // Other capitals make it an application path; "#" is no separator.
        {u"http://orvella/DatePicker#when#1", Application, u"http://orvella/DatePicker#when#1/",
         u"orvella", u"/DatePicker#when#1", u"DatePicker#when#1", u"", 80, false},
        // Files of the store directory, as local and as file URLs.
        {u"http://orvella/local/time.bmp", LocalFile, u"http://orvella/local/time.bmp", u"orvella",
         u"/local/time.bmp", u"local", u"time.bmp", 80, false},
        {u"file:///local/calendar.bmp", LocalFile, u"http://orvella/local/calendar.bmp", u"orvella",
         u"/local/calendar.bmp", u"local", u"calendar.bmp", 0, false},
        {u"http://orvella/Local/time.bmp", Application, u"http://orvella/Local/time.bmp",
         u"orvella", u"/Local/time.bmp", u"Local", u"time.bmp", 80, false},
        {u"http://orvella/local", Application, u"http://orvella/local/", u"orvella", u"/local",
         u"local", u"", 80, false},
        // Applications, their icons and their records.
        {u"http://orvella/Help.pqa", Application, u"http://orvella/Help.pqa/", u"orvella",
         u"/Help.pqa", u"Help.pqa", u"", 80, false},
        {u"http://orvella/Help.pqa/", Application, u"http://orvella/Help.pqa/", u"orvella",
         u"/Help.pqa/", u"Help.pqa", u"", 80, false},
        {u"http://orvella/3/bigIcon", Application, u"http://orvella/3/bigIcon", u"orvella",
         u"/3/bigIcon", u"3", u"bigIcon", 80, false},
        {u"http://orvella/3/smallIcon", Application, u"http://orvella/3/smallIcon", u"orvella",
         u"/3/smallIcon", u"3", u"smallIcon", 80, false},
        {u"http://orvella/Help.pqa/Index", Application, u"http://orvella/Help.pqa/Index",
         u"orvella", u"/Help.pqa/Index", u"Help.pqa", u"Index", 80, false},
        {u"http://orvella/Help.pqa/12?x=1#top", Application, u"http://orvella/Help.pqa/12?x=1#top",
         u"orvella", u"/Help.pqa/12?x=1#top", u"Help.pqa", u"12?x=1#top", 80, false},
        // "%20" is the only escape decoded, in both parts.
        {u"http://orvella/My%20Bank.pqa/Your%20Balance%21", Application,
         u"http://orvella/My Bank.pqa/Your Balance%21", u"orvella",
         u"/My%20Bank.pqa/Your%20Balance%21", u"My Bank.pqa", u"Your Balance%21", 80, false},
        {u"http://orvella/a%2520b", Application, u"http://orvella/a%2520b/", u"orvella",
         u"/a%2520b", u"a%2520b", u"", 80, false},
        // File URLs the cracker leaves alone are read by hand: any capitals,
        // backslashes as separators, spaces trimmed, nothing after as "/".
        {u"FILE:\\local\\calendar.bmp", LocalFile, u"http://orvella/local/calendar.bmp", u"orvella",
         u"/local\\calendar.bmp", u"local", u"calendar.bmp", 0, false},
        {u"File:/Help.pqa:2", Application, u"http://orvella/Help.pqa/2", u"orvella", u"/Help.pqa:2",
         u"Help.pqa", u"2", 0, false},
        {u"file:  local/x.bmp  ", LocalFile, u"http://orvella/local/x.bmp", u"orvella",
         u"/local/x.bmp", u"local", u"x.bmp", 0, false},
        {u"file:", ListIcons, u"http://orvella/", u"orvella", u"/", u"", u"", 0, false},
        {u"file:///", ListIcons, u"http://orvella/", u"orvella", u"/", u"", u"", 0, false},
        // Any other host or scheme is the network's; the URL stays as given.
        {u"http://example.org/orvella/", Network, u"http://example.org/orvella/", u"example.org",
         u"/orvella/", u"", u"", 80, false},
        {u"https://example.org:8443/a?b", Network, u"https://example.org:8443/a?b", u"example.org",
         u"/a?b", u"", u"", 8443, true},
        {u"http://orvella.example.org/", Network, u"http://orvella.example.org/",
         u"orvella.example.org", u"/", u"", u"", 80, false},
        {u"ftp://orvellax/", Network, u"ftp://orvellax/", u"orvellax", u"/", u"", u"", 21, false},
        {u"mailto:joe@example.org", Network, u"mailto:joe@example.org", u"", u"joe@example.org",
         u"", u"", 0, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.input));
        UrlParts parts;
        ASSERT_TRUE(parts.Parse(c.input));
        EXPECT_EQ(parts.url, c.url);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.app, c.app);
        EXPECT_EQ(parts.rest, c.rest);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.secure, c.secure);
        EXPECT_EQ(parts.local, c.kind != Network);
        EXPECT_EQ(parts.listPage, c.kind == ListIcons || c.kind == ListLines);
        EXPECT_EQ(parts.listLayout, c.kind == ListLines);
        EXPECT_EQ(parts.datePicker, c.kind == DatePicker);
        EXPECT_EQ(parts.timePicker, c.kind == TimePicker);
        EXPECT_EQ(parts.localFile, c.kind == LocalFile);
    }
}

TEST(UrlPartsTest, RejectsTextThatIsNeitherUrlNorFileUrl) {
    const char16_t* rejected[] = {u"", u"Help.pqa", u"\\\\server\\share", u"mailto:"};
    for (const char16_t* text : rejected) {
        SCOPED_TRACE(WideToUtf8(text));
        UrlParts parts;
        EXPECT_FALSE(parts.Parse(text));
        EXPECT_FALSE(parts.local);
    }
    UrlParts none;
    EXPECT_FALSE(none.Parse(nullptr));
    EXPECT_TRUE(none.url.empty());
}

TEST(UrlPartsTest, ReparsingForgetsTheEarlierUrl) {
    UrlParts parts;
    ASSERT_TRUE(parts.Parse(u"http://orvella/local/time.bmp"));
    ASSERT_TRUE(parts.Parse(u"http://example.org/"));
    EXPECT_FALSE(parts.local);
    EXPECT_FALSE(parts.localFile);
    EXPECT_TRUE(parts.app.empty());
    EXPECT_TRUE(parts.rest.empty());
}

}  // namespace
}  // namespace orvella
