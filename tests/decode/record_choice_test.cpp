#include "decode/record_choice.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

// Record names are bytes of Windows-1252; only ASCII letters fold.
TEST(RecordChoiceTest, NamesMatchIgnoringAsciiCaseOnly) {
    struct Case {
        const char16_t* reference;
        const char* recordName;
        bool matches;
    };
    const Case cases[] = {
        {u"Index.html", "index.HTML", true},
        {u"Index.html", "Index.htm", false},
        {u"Index", "Index.html", false},
        {u"caf\u00e9", "CAF\xe9", true},
        {u"caf\u00e9", "caf\xc9", false},  // é and É differ
        {u"e\u20ac", "E\x80", true},       // the euro sign is byte 0x80
        {u"\u0100x", "?x", false},         // no byte stands for U+0100
        {u"3", "3", false},                // a number picks by number
        {u"x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordName);
        EXPECT_EQ(ChooseRecord(c.reference).Matches(c.recordName), c.matches);
    }
}

}  // namespace
}  // namespace orvella
