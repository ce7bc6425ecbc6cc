#include "net/public_web_page.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

TEST(PublicWebPage, APageStandsOnThePublicWebByItsSchemeAndHost) {
    const struct {
        const char16_t* url;
        bool isPublic;
    } cases[] = {
        {u"http://www.example.com/news.html", true},
        {u"https://Example.ORG:8443/a?b#c", true},
        {u"http://93.184.216.34/", true},
        {u"http://[2001:db8::1]/", true},
        {u"http://intranet.example.com/", true},  // a name is judged as written
        {u"http://orvella/Weather.pqa/1", false},
        {u"http://ORVELLA/local/calendar.bmp", false},
        {u"file:///local/calendar.bmp", false},
        {u"mailto:jo@example.com", false},
        {u"http://localhost:8080/", false},
        {u"http://localhost./", false},
        {u"http://a.b.localhost/", false},
        {u"http://printer.local/", false},
        {u"http://router.lan/", false},
        {u"http://wiki.corp.internal/", false},
        {u"http://nas.home.arpa/", false},
        {u"http://router/", false},
        {u"http://127.0.0.1:8723/", false},
        {u"http://127.1/", false},
        {u"http://2130706433/", false},
        {u"http://0x7f.0.0.1/", false},
        {u"http://10.1.2.3/", false},
        {u"http://192.168.1.1/", false},
        {u"http://169.254.169.254/latest/", false},
        {u"http://[::1]:80/", false},
        {u"http://[fe80::1]/", false},
        {u"http://[::ffff:127.0.0.1]/", false},
        {u"no url", false},
        {u"", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(IsPublicWebPage(test.url), test.isPublic) << WideToUtf8(test.url);
    }
}

}  // namespace
}  // namespace orvella
