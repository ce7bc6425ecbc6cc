/*
 * Decodes hand-built bit streams with PageDecoder and compares the HTML it writes. The tests cover
 * text codes, 8-bit runs, numbers, strings, unknown element codes and pages cut short. Every page
 * is wrapped in "<HTML><TITLE>" and "</HTML>". Closing texts not yet written stay in the decoder
 * from one page to the next, so tests that reuse a decoder see the earlier page's closers.
 */
#include "decode/page_decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/bit_writer.h"

namespace orvella {
namespace {

using testing::BitWriter;

// Taking the caller's decoder lets a test see closers left by an earlier page.
std::string Decode(PageDecoder& decoder, const std::vector<uint8_t>& payload) {
    ByteBuffer out;
    decoder.DecodePage(payload, out);
    return std::string(out.Text());
}

// Uses a fresh decoder for each call, so no closers carry over.
std::string Decode(const std::vector<uint8_t>& payload) {
    PageDecoder decoder;
    return Decode(decoder, payload);
}

// What a page writes between the opening "<HTML><TITLE>" and the closing
// "</HTML>".
std::string Body(const BitWriter& page) {
    const std::string html = Decode(page.Bytes());
    const std::string head = "<HTML><TITLE>";
    const std::string tail = "</HTML>";
    // The size check stops the tail comparison from starting before the string. A malformed page
    // returns its whole output, so the failure message shows it.
    if (html.rfind(head, 0) != 0 || html.size() < head.size() + tail.size() ||
        html.compare(html.size() - tail.size(), tail.size(), tail) != 0) {
        return "malformed: " + html;
    }
    return html.substr(head.size(), html.size() - head.size() - tail.size());
}

TEST(PageDecoder, DecodesTheSmallestPage) {
    // Codes 6 and 7 (the letters a and b), 0 (end of the title), then the
    // element code 113.
    EXPECT_EQ(Decode({0x31, 0xC0, 0x17, 0x10}), "<HTML><TITLE>ab</TITLE></HTML>");
}

TEST(PageDecoder, ClosingTextsOutliveAPage) {
    PageDecoder decoder;
    // A page that ends at once leaves its title open.
    EXPECT_EQ(Decode(decoder, BitWriter().EndOfPage().Bytes()), "<HTML><TITLE></HTML>");
    // The one closer left is the title's.
    EXPECT_EQ(decoder.PendingClosers(), 1u);

    // The next page's second end-of-element code closes the first page's title.
    const auto next = BitWriter().Text("a").EndElement().EndElement().EndOfPage().Bytes();
    // The first end-of-element closes this page's title, and the second closes the title left by
    // the earlier page, so nothing stays pending.
    EXPECT_EQ(Decode(decoder, next), "<HTML><TITLE>a</TITLE></TITLE></HTML>");
    EXPECT_EQ(decoder.PendingClosers(), 0u);
}

TEST(PageDecoder, ABalancedPageDecodesTheSameTwice) {
    PageDecoder decoder;
    const auto page =
        BitWriter().Text("t").EndElement().Element(5).Text("b").EndElement().EndOfPage().Bytes();
    const std::string first = Decode(decoder, page);
    EXPECT_EQ(first, "<HTML><TITLE>t</TITLE>\n<B>b</B></HTML>");
    // A page that closes everything it opens leaves no state behind, so decoding it again gives
    // the same text.
    EXPECT_EQ(Decode(decoder, page), first);
}

TEST(PageDecoder, EndOfElementWithNothingOpenWritesAZeroByte) {
    const auto page = BitWriter().EndElement().EndElement().Text("z").EndOfPage().Bytes();
    // The explicit length 30 keeps the embedded zero: 21 characters for the head and the closed
    // title, the zero, z, and 7 for "</HTML>".
    EXPECT_EQ(Decode(page), std::string("<HTML><TITLE></TITLE>\0z</HTML>", 30));
}

TEST(PageDecoder, TextCodes) {
    // Five-bit codes 6 to 31 write a to z, so 31 gives z; code 2 takes the next 8 bits as a
    // literal byte.
    const auto page = BitWriter()
                          .Bits(3, 5)  // nothing
                          .Bits(4, 5)  // line break
                          .Bits(5, 5)  // space
                          .Bits(31, 5)
                          .Bits(2, 5)
                          .Bits('Q', 8)
                          .EndOfPage();
    EXPECT_EQ(Body(page), "<BR> zQ");
}

TEST(PageDecoder, EightBitRuns) {
    struct Case {
        std::vector<uint8_t> run;
        std::string written;
    };
    const Case cases[] = {
        {{0x41, 0x42, 0x01, 0x43}, "ABC"},  // a byte 1 writes the next byte and ends the run
        {{0x41, 0x00}, "A"},
        {{0x01, 0x00}, std::string("\0", 1)},  // an escaped zero
        {{0x71, 0x01, 0x01}, "q\x01"},         // 113 is data inside a run
    };
    for (const Case& c : cases) {
        BitWriter page;
        // Element code 112 starts a run of 8-bit bytes, and a zero byte ends it.
        page.Element(112);
        for (uint8_t byte : c.run) {
            page.Bits(byte, 8);
        }
        page.Text("x").EndOfPage();
        EXPECT_EQ(Body(page), c.written + "x");
    }
}

TEST(PageDecoder, TheValue113IsDataOutsideTheElementCode) {
    BitWriter page;
    page.Bits(2, 5).Bits(113, 8);                            // a literal "q"
    page.Element(2).Bits(113, 8).Bits(113, 8).Bits(113, 8);  // a colour
    page.Text("x").EndOfPage();
    // Code 2 writes 113 as a literal q, while after element code 2 the three 0x71 bytes form the
    // colour #717171.
    EXPECT_EQ(Body(page), "q\n<FONT color=#717171>x");
}

TEST(PageDecoder, Numbers) {
    // Each number is the size of a text field, followed by a maximum length
    // of 0 and two clear flags.
    struct Case {
        const char* bits;
        unsigned value;
    };
    // The cases show the prefix choosing the width: 0 alone is zero, 10 takes 3 bits, 110 takes 6,
    // and 1110 takes 16, where 0000000100101100 is 300. The prefix 1111 gives zero.
    const Case cases[] = {
        {"0", 0},
        {"1111", 0},
        {"10111", 7},
        {"110111111", 63},
        {"11100000000100101100", 300},
        {"11101111111111111111", 65535},
    };
    for (const Case& c : cases) {
        BitWriter page;
        page.Element(34);
        for (const char* b = c.bits; *b != '\0'; ++b) {
            // Each character of the pattern is written as one bit.
            page.Bits(*b == '1', 1);
        }
        page.Number(0).Flag(false).Flag(false).Text("x").EndOfPage();
        EXPECT_EQ(Body(page), "\n<INPUT size=" + std::to_string(c.value) + " maxlength=0>x")
            << c.bits;
    }
}

TEST(PageDecoder, Strings) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> string;
        std::string text;
    };
    // Letter codes start at 6 for a, so 8 and 9 give c and d; code 5 is a space and code 0 ends
    // the string.
    const Case cases[] = {
        {"letters, space and a literal",
         [](BitWriter& w) {
             w.Bits(8, 5).Bits(9, 5).Bits(5, 5).Bits(2, 5).Bits(0x58, 8).Bits(0, 5);
         },
         "cd X"},
        {"a run skips one field whatever its value and stores a byte 1",
         [](BitWriter& w) {
             // Code 1 starts a run. After the skipped 0x41 field it stores A and the byte 1, then
             // the zero byte ends the run, code 6 adds a, and code 0 ends the string.
             w.Bits(1, 5).Bits(0x41, 8).Bits('A', 8).Bits(1, 8).Bits(0, 8).Bits(6, 5).Bits(0, 5);
         },
         "A\x01"
         "a"},
        {"codes 3 and 4 add nothing",
         [](BitWriter& w) { w.Bits(3, 5).Bits(4, 5).Bits(6, 5).Bits(0, 5); }, "a"},
        {"113 is a character", [](BitWriter& w) { w.Bits(2, 5).Bits(113, 8).Bits(0, 5); }, "q"},
    };
    for (const Case& c : cases) {
        BitWriter page;
        page.Element(0);
        c.string(page);
        page.Text("x").EndOfPage();
        EXPECT_EQ(Body(page), "\n<A name=\"" + c.text + "\">x") << c.name;
    }
}

TEST(PageDecoder, LongStringsAreCutAndTheStreamStaysInStep) {
    const std::string longText(300, 'k');
    const auto page = BitWriter().Element(0).String(longText).Text("x").EndOfPage();
    // Only 259 of the 300 letters are kept, yet the x after the string still decodes as text, so
    // the rest of the string was read.
    EXPECT_EQ(Body(page), "\n<A name=\"" + std::string(259, 'k') + "\">x");
}

TEST(PageDecoder, UnknownElementCodesWriteOnlyALineBreak) {
    // None of these codes reads a field, which is why the x right after each one decodes as text.
    for (unsigned code : {53u, 80u, 111u, 114u, 200u, 255u}) {
        EXPECT_EQ(Body(BitWriter().Element(static_cast<uint8_t>(code)).Text("x").EndOfPage()),
                  "\nx")
            << code;
    }
}

TEST(PageDecoder, EveryPrefixOfAPageStopsCleanly) {
    const auto full = BitWriter()
                          .Text("title")
                          .EndElement()
                          .Text("A long stretch, of Plain words; that runs for 12 bytes and more ")
                          .Element(17)
                          .Bits(0b0000100010, 10)
                          .String("page")
                          .String("hover")
                          .Text("link")
                          .EndElement()
                          .Element(112)
                          .Bits('R', 8)
                          .Bits('u', 8)
                          .Bits('n', 8)
                          .Bits(0, 8)
                          .Element(47)
                          .Bits(0, 2)
                          .Bits(0b00010, 5)
                          .Number(300)
                          .Text("cell")
                          .EndOfPage()
                          .Bytes();
    // The whole page is decoded first, as the reference each prefix is compared with.
    const std::string whole = Decode(full);
    ASSERT_EQ(whole,
              "<HTML><TITLE>title</TITLE>A long stretch, of Plain words; that runs for 12 bytes "
              "and more \n<A "
              "href=\"page\" title=\"hover\">link</A>Run\n<TABLE width=300>cell</HTML>");
    // Strips the 7 characters of "</HTML>".
    const std::string wholeBody = whole.substr(0, whole.size() - 7);
    // Every prefix, from 0 bytes to one short of the whole, must still end with "</HTML>" and
    // write only a leading part of the full body.
    for (size_t n = 0; n < full.size(); ++n) {
        const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        const std::string html = Decode(prefix);
        ASSERT_GE(html.size(), 7u);
        EXPECT_EQ(html.substr(html.size() - 7), "</HTML>") << n;
        const std::string body = html.substr(0, html.size() - 7);
        EXPECT_EQ(wholeBody.substr(0, body.size()), body) << "prefix of " << n << " bytes";
    }
}

TEST(PageDecoder, AnElementCutShortByTheEndIsDropped) {
    // An anchor whose string runs past the end of the payload writes nothing
    // of itself.
    auto bytes = BitWriter().Text("ok").Element(0).String("somewhere").Bytes();
    // Dropping the last two bytes leaves the anchor's string unfinished.
    bytes.resize(bytes.size() - 2);
    EXPECT_EQ(Decode(bytes), "<HTML><TITLE>ok</HTML>");

    // A table whose alignment lies beyond the end is dropped with its closing
    // text; the bold element before it stays open. Three empty codes bring
    // the table's flags to the end of the sixth byte.
    const auto cut = BitWriter()
                         .Element(5)
                         .Bits(3, 5)
                         .Bits(3, 5)
                         .Bits(3, 5)
                         .Element(47)
                         .Bits(0, 2)
                         .Bits(0b00001, 5)
                         .Bytes();
    // The payload has to end exactly after the table's flags for the cut to fall at the alignment.
    ASSERT_EQ(cut.size(), 6u);
    PageDecoder decoder;
    EXPECT_EQ(Decode(decoder, cut), "<HTML><TITLE>\n<B></HTML>");
    // Two closers stay pending, the title's and the bold element's; the dropped table adds none.
    EXPECT_EQ(decoder.PendingClosers(), 2u);
}

}  // namespace
}  // namespace orvella
