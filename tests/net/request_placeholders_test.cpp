/*
 * Checks that ReplacePlaceholders swaps the %zipcode and %deviceid markers, and their %25 forms,
 * for the two given values in any letter case. It also checks that text put in by one pass is seen
 * only by the passes after it.
 */
#include "net/request_placeholders.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

TEST(RequestPlaceholders, ReplacesEveryFormInAnyLetterCase) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"http://a/w?zip=%zipcode&id=%deviceid", u"http://a/w?zip=12345&id=0.0.0"},
        {u"http://a/w?zip=%ZIPCODE", u"http://a/w?zip=12345"},
        {u"http://a/w?zip=%ZipCode", u"http://a/w?zip=12345"},
        {u"zip=%25zipcode&dev=%25deviceid", u"zip=12345&dev=0.0.0"},
        {u"zip=%25ZIPCODE", u"zip=12345"},
        {u"http://a/plain", u"http://a/plain"},
        {u"http://a/at-the-end/%zipcode", u"http://a/at-the-end/12345"},
        {u"%zipcod", u"%zipcod"},
        {u"", u""},
        {u"%zipcode%zipcode", u"1234512345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        EXPECT_EQ(ReplacePlaceholders(c.text, u"12345", u"0.0.0"), c.expected);
    }
}

// A value is not scanned again within its own pass, but the later passes
// see it.
TEST(RequestPlaceholders, InsertedTextIsScannedOnlyByLaterPasses) {
    EXPECT_EQ(ReplacePlaceholder(u"a%zipcode", u"%zipcode", u"%zipcode!"), u"a%zipcode!");
    // The device pass runs before the zip pass. Here %deviceid becomes %zipcode and the zip pass
    // then turns it into Z. In the next check the %deviceid that the zip pass puts in is left as
    // it is.
    EXPECT_EQ(ReplacePlaceholders(u"%deviceid", u"Z", u"%zipcode"), u"Z");
    EXPECT_EQ(ReplacePlaceholders(u"%zipcode", u"%deviceid", u"D"), u"%deviceid");
}

}  // namespace
}  // namespace orvella
