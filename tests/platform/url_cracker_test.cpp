/*
 * Tests splitting an absolute URL into scheme, host, port and path, and resolving a relative
 * reference against a base URL. CrackUrl reads the scheme in any case but keeps the host's case as
 * written. When no port is written, it fills the scheme's default. It keeps the path, query and
 * fragment together, undecoded. CombineUrl must resolve each reference example, percent-encode
 * spaces and non-ASCII text, and leave its output untouched when the base is no URL.
 */
#include "platform/url_cracker.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

// One expected split. The port is the written one or the scheme's default, and 0 where the scheme
// has none, as for file, foo and mailto.
struct CrackCase {
    const char16_t* url;
    UrlScheme scheme;
    const char16_t* host;
    int32_t port;
    const char16_t* path;
};

TEST(UrlCrackerTest, SplitsUrlsAsWritten) {
    // A written port such as 8443 wins over the default, and ".." segments stay in the path as
    // written.
    const CrackCase cases[] = {
        {u"http://orvella/", UrlScheme::Http, u"orvella", 80, u"/"},
        // No path at all reads as the root.
        {u"http://orvella", UrlScheme::Http, u"orvella", 80, u"/"},
        {u"https://example.org:8443/a/../b?x=1#top", UrlScheme::Https, u"example.org", 8443,
         u"/a/../b?x=1#top"},
        {u"HTTPS://Example.org/", UrlScheme::Https, u"Example.org", 443, u"/"},
        // The fragment keeps every "#" after the first.
        {u"http://ORVELLA/datepicker#when#2024-3-9", UrlScheme::Http, u"ORVELLA", 80,
         u"/datepicker#when#2024-3-9"},
        // Nothing is decoded, and spaces are kept.
        {u"http://orvella/My%20App/x", UrlScheme::Http, u"orvella", 80, u"/My%20App/x"},
        {u"http://orvella/My App/", UrlScheme::Http, u"orvella", 80, u"/My App/"},
        {u"file:///local/calendar.bmp", UrlScheme::File, u"", 0, u"/local/calendar.bmp"},
        {u"ftp://files.example.org/pub", UrlScheme::Other, u"files.example.org", 21, u"/pub"},
        {u"foo://h/x", UrlScheme::Other, u"h", 0, u"/x"},
        {u"mailto:joe@example.org", UrlScheme::Other, u"", 0, u"joe@example.org"},
        {u"http://h/\u00e9t\u00e9", UrlScheme::Http, u"h", 80, u"/\u00e9t\u00e9"},
    };
    for (const CrackCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        CrackedUrl parts;
        ASSERT_TRUE(CrackUrl(c.url, parts));
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
    }
}

TEST(UrlCrackerTest, RejectsWhatIsNoAbsoluteUrl) {
    // Relative forms, an empty host, a port too large (99999) and file URLs without "//" are each
    // refused.
    const char16_t* rejected[] = {
        u"",
        u"orvella",
        u"/local/x.bmp",
        u"../g",
        u"http://",
        u"http://h:99999/",
        // File URLs without "//" are read by the caller, not here.
        u"file:local/x.bmp",
        u"file:/local/x.bmp",
        u"FILE:\\local\\x.bmp",
        u"file:",
    };
    for (const char16_t* url : rejected) {
        SCOPED_TRACE(WideToUtf8(url));
        CrackedUrl parts;
        EXPECT_FALSE(CrackUrl(url, parts));
    }
}

struct CombineCase {
    const char16_t* relative;
    const char16_t* expected;
};

// RFC 3986 section 5.4, against its base "http://a/b/c/d;p?q". Where the web
// differs from the RFC's text the row says so.
TEST(CombineUrlTest, ResolvesTheReferenceExamples) {
    const CombineCase cases[] = {
        // 5.4.1 normal examples.
        {u"g:h", u"g:h"},
        {u"g", u"http://a/b/c/g"},
        {u"./g", u"http://a/b/c/g"},
        {u"g/", u"http://a/b/c/g/"},
        {u"/g", u"http://a/g"},
        {u"//g", u"http://g/"},  // the RFC writes "http://g"; an empty path is "/"
        {u"?y", u"http://a/b/c/d;p?y"},
        {u"g?y", u"http://a/b/c/g?y"},
        {u"#s", u"http://a/b/c/d;p?q#s"},
        {u"g#s", u"http://a/b/c/g#s"},
        {u"g?y#s", u"http://a/b/c/g?y#s"},
        {u";x", u"http://a/b/c/;x"},
        {u"g;x", u"http://a/b/c/g;x"},
        {u"g;x?y#s", u"http://a/b/c/g;x?y#s"},
        {u"", u"http://a/b/c/d;p?q"},
        {u".", u"http://a/b/c/"},
        {u"./", u"http://a/b/c/"},
        {u"..", u"http://a/b/"},
        {u"../", u"http://a/b/"},
        {u"../g", u"http://a/b/g"},
        {u"../..", u"http://a/"},
        {u"../../", u"http://a/"},
        {u"../../g", u"http://a/g"},
        // 5.4.2 abnormal examples.
        {u"../../../g", u"http://a/g"},
        {u"../../../../g", u"http://a/g"},
        {u"/./g", u"http://a/g"},
        {u"/../g", u"http://a/g"},
        {u"g.", u"http://a/b/c/g."},
        {u".g", u"http://a/b/c/.g"},
        {u"g..", u"http://a/b/c/g.."},
        {u"..g", u"http://a/b/c/..g"},
        {u"./../g", u"http://a/b/g"},
        {u"./g/.", u"http://a/b/c/g/"},
        {u"g/./h", u"http://a/b/c/g/h"},
        {u"g/../h", u"http://a/b/c/h"},
        {u"g;x=1/./y", u"http://a/b/c/g;x=1/y"},
        {u"g;x=1/../y", u"http://a/b/c/y"},
        {u"g?y/./x", u"http://a/b/c/g?y/./x"},
        {u"g?y/../x", u"http://a/b/c/g?y/../x"},
        {u"g#s/./x", u"http://a/b/c/g#s/./x"},
        {u"g#s/../x", u"http://a/b/c/g#s/../x"},
        {u"http:g", u"http:g"},  // the strict reading
        // Beyond the RFC: spaces everywhere as "%20", other text encoded.
        {u"a b/c", u"http://a/b/c/a%20b/c"},
        {u"../x y?z w#f g", u"http://a/b/x%20y?z%20w#f%20g"},
        {u"\u00e9", u"http://a/b/c/%c3%a9"},
        {u"https://other.example/x", u"https://other.example/x"},
        // A colon after what cannot be a scheme belongs to the path.
        {u"0:/f", u"http://a/b/c/0:/f"},
        {u"+x:y", u"http://a/b/c/+x:y"},
        {u"a b:c", u"http://a/b/c/a%20b:c"},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.relative));
        WideString out;
        ASSERT_TRUE(CombineUrl(u"http://a/b/c/d;p?q", c.relative, out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CombineUrlTest, KeepsTheResultWhenTheBaseIsNoUrl) {
    WideString out = u"before";
    // These bases have no scheme, a scheme starting with a digit, only a path, or a space before
    // the colon. Each must fail without writing out.
    for (const WideStringView base : {u"not a url", u"0http://a/b", u"/b/c", u"x y:/b"}) {
        SCOPED_TRACE(WideToUtf8(base));
        EXPECT_FALSE(CombineUrl(base, u"g", out));
        EXPECT_EQ(out, u"before");
    }
}

TEST(CombineUrlTest, ResolvesAgainstALocalPageWithASpaceInItsName) {
    WideString out;
    // An absolute path replaces the whole base path. A relative one drops the base's last segment,
    // "2", and both the base's space and the new ones come out as %20.
    ASSERT_TRUE(CombineUrl(u"http://orvella/My App/2", u"/local/time.bmp", out));
    EXPECT_EQ(out, u"http://orvella/local/time.bmp");
    ASSERT_TRUE(CombineUrl(u"http://orvella/My App/2", u"Next Page", out));
    EXPECT_EQ(out, u"http://orvella/My%20App/Next%20Page");
}

}  // namespace
}  // namespace orvella
