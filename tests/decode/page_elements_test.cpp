// Every element family, from hand-built bit streams. Each case is followed by
// the letter x, which shows that the element read exactly its own fields.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "decode/page_decoder.h"
#include "support/bit_writer.h"

namespace orvella {
namespace {

using testing::BitWriter;

// Describes one element case: the bits it writes after the title, the text it must produce, and
// how many closers it leaves open.
struct ElementCase {
    const char* name;
    std::function<void(BitWriter&)> fields;  // the element code and its fields
    std::string written;                     // what the page body holds before the x
    size_t pendingClosers;                   // besides the title's
};

// Builds the case's fields, appends the letter x and the end of page, and decodes with a fresh
// decoder. The title is never closed here, so its closer stays pending, which is the 1 added to
// the case's count.
void Check(const ElementCase& c) {
    BitWriter page;
    c.fields(page);
    page.Text("x").EndOfPage();
    PageDecoder decoder;
    ByteBuffer out;
    decoder.DecodePage(page.Bytes(), out);
    // The x sits right after the expected text, so an element that reads too many or too few bits
    // spoils it.
    EXPECT_EQ(out.Text(), "<HTML><TITLE>" + c.written + "x</HTML>") << c.name;
    EXPECT_EQ(decoder.PendingClosers(), 1 + c.pendingClosers) << c.name;
}

// Element code and fields.
std::function<void(BitWriter&)> E(uint8_t code, std::function<void(BitWriter&)> fields = {}) {
    // fields is captured by value, because the returned function runs after E has returned.
    return [code, fields](BitWriter& w) {
        w.Element(code);
        // An empty function means the element code alone, with no fields.
        if (fields) {
            fields(w);
        }
    };
}

TEST(PageElements, TextBlocksAndLinks) {
    // Colours read three bytes and write them as lowercase hex, and code 3 reads 2 plus 24 bits
    // yet writes only a line break. Heading codes 11 to 15 give H2 to H6, and paragraph alignment
    // 2 gives right while 3 gives left. The last number is the closers left: 1 for bold, italic,
    // headings, block quotes and linking anchors, and 0 for colours, sizes, rules and line breaks.
    const ElementCase cases[] = {
        {"named anchor", E(0, [](BitWriter& w) { w.String("top"); }), "\n<A name=\"top\">", 0},
        {"body colour", E(1, [](BitWriter& w) { w.Bits(0x12, 8).Bits(0xAB, 8).Bits(0x05, 8); }),
         "\n<BODY bgcolor=#12ab05>", 0},
        {"font colour", E(2, [](BitWriter& w) { w.Bits(0xFF, 8).Bits(0, 8).Bits(0x0A, 8); }),
         "\n<FONT color=#ff000a>", 0},
        {"unused colour reads 26 bits",
         E(3, [](BitWriter& w) { w.Bits(3, 2).Bits(0xFF, 8).Bits(0xFF, 8).Bits(0xFF, 8); }), "\n",
         0},
        {"font size", E(4, [](BitWriter& w) { w.Bits(5, 3); }), "\n<FONT size=5>", 0},
        {"bold", E(5), "\n<B>", 1},
        {"italic", E(6), "\n<I>", 1},
        {"underline", E(7), "\n<U>", 1},
        {"paragraph", E(8, [](BitWriter& w) { w.Bits(2, 2); }), "\n<P align=right>", 0},
        {"paragraph, value 3", E(8, [](BitWriter& w) { w.Bits(3, 2); }), "\n<P align=left>", 0},
        {"rule without shade",
         E(9, [](BitWriter& w) { w.Flag(false).Flag(true).Bits(1, 2).Flag(false); }),
         "\n<HR  noshade align=center></HR>", 0},
        {"rule with an 8-bit width",
         E(9,
           [](BitWriter& w) {
               // With the first flag set, the width is an 8-bit field, here 200. The second flag,
               // set in the case above, writes noshade, and the last flag brings size and width;
               // alignment 3 gives left.
               w.Flag(true).Flag(false).Bits(3, 2).Flag(true).Number(2).Bits(200, 8);
           }),
         "\n<HR  align=left size=2 width=200></HR>", 0},
        {"rule with a number width",
         E(9,
           [](BitWriter& w) {
               // With the first flag clear, the width is a full number, so 300 fits; alignment 2
               // gives right.
               w.Flag(false).Flag(false).Bits(2, 2).Flag(true).Number(3).Number(300);
           }),
         "\n<HR  align=right size=3 width=300></HR>", 0},
        {"heading 2", E(11, [](BitWriter& w) { w.Flag(false); }), "\n<H2>", 1},
        {"heading 6 aligned", E(15, [](BitWriter& w) { w.Flag(true).Bits(1, 2); }),
         "\n<H6 align=center>", 1},
        {"block quote", E(16), "\n<BLOCKQUOTE>", 1},
        {"anchor to a record", E(17, [](BitWriter& w) { w.Bits(0b0000000100, 10).Number(5); }),
         "\n<A href=\"5\">", 1},
        {"anchor without target reads two numbers",
         E(17, [](BitWriter& w) { w.Bits(0, 10).Number(3).Number(300); }), "\n<A>", 1},
        {"anchor with F4 alone reads nothing more",
         E(17, [](BitWriter& w) { w.Bits(0b0001000000, 10); }), "\n<A>", 1},
        {"anchor with every attribute",
         E(17, [](BitWriter& w) { w.Bits(0b0001001111, 10).String("sec").Number(7).String("go"); }),
         "\n<A button href=\"#sec\" href=\"7\" title=\"go\">", 1},
        {"anchor to a named place and a page",
         E(17, [](BitWriter& w) { w.Bits(0b0001101000, 10).String("sec").String("page"); }),
         "\n<A href=\"#sec\" href=\"page\">", 1},
        {"code 18", E(18), "\n", 0},
        {"strike", E(19), "\n<S>", 1},
        {"plain text", E(20), "\n<PLAINTEXT>", 1},
        {"subscript", E(21), "\n<SUB>", 1},
        {"superscript", E(22), "\n<SUP>", 1},
        {"line break clear left", E(23, [](BitWriter& w) { w.Bits(0, 2); }), "\n<BR clear=left>",
         0},
        {"line break clear both", E(23, [](BitWriter& w) { w.Bits(1, 2); }), "\n<BR clear=both>",
         0},
        {"line break clear right", E(23, [](BitWriter& w) { w.Bits(2, 2); }), "\n<BR clear=right>",
         0},
        {"line break plain", E(23, [](BitWriter& w) { w.Bits(3, 2); }), "\n<BR>", 0},
        {"history text", E(24, [](BitWriter& w) { w.String("news"); }),
         "\n<meta name=\"HistoryListText\" content=\"news\">", 0},
        {"code 25", E(25), "\n", 0},
    };
    // Each case runs on its own fresh decoder through Check.
    for (const ElementCase& c : cases) {
        Check(c);
    }
}

TEST(PageElements, ContainersCloseAtTheNextEndOfElement) {
    // Each end-of-element closes the latest open element. The first closes the title, the next two
    // close the italic and then the H3 from code 12, and the last closes the anchor, so none stays
    // pending.
    const auto page = BitWriter()
                          .EndElement()
                          .Element(12)
                          .Flag(false)
                          .Element(6)
                          .Text("hi")
                          .EndElement()
                          .EndElement()
                          .Element(17)
                          .Bits(0b0000000100, 10)
                          .Number(2)
                          .EndElement()
                          .EndOfPage();
    // One decoder is kept so that its pending closers can be read after the page.
    PageDecoder decoder;
    ByteBuffer out;
    decoder.DecodePage(page.Bytes(), out);
    EXPECT_EQ(out.Text(), "<HTML><TITLE></TITLE>\n<H3>\n<I>hi</I></H3>\n<A href=\"2\"></A></HTML>");
    EXPECT_EQ(decoder.PendingClosers(), 0u);
}

TEST(PageElements, ListsAndForms) {
    // List starts and selection sizes are written as the number plus one, so 9 becomes 10 and
    // 65535 wraps to 0. The 3-bit ordered type 4 gives a and 7 gives I, while for an unordered
    // list 1 gives square and 5 gives no type. Item flags bring a type and a value, and with both
    // set the value is read first.
    const ElementCase cases[] = {
        {"ordered list", E(26, [](BitWriter& w) { w.Bits(0, 3).Number(0); }), "\n<OL start=1>", 1},
        {"ordered list of letters", E(26, [](BitWriter& w) { w.Bits(4, 3).Number(9); }),
         "\n<OL type=a start=10>", 1},
        {"ordered list, start wraps", E(26, [](BitWriter& w) { w.Bits(7, 3).Number(65535); }),
         "\n<OL type=I start=0>", 1},
        {"unordered list of squares", E(27, [](BitWriter& w) { w.Bits(1, 3); }),
         "\n<UL type=square>", 1},
        {"unordered list, numbering type", E(27, [](BitWriter& w) { w.Bits(5, 3); }), "\n<UL>", 1},
        {"definition list", E(28), "\n<DL>", 1},
        {"item with a type", E(29, [](BitWriter& w) { w.Flag(true).Flag(false).Bits(3, 3); }),
         "\n<LI type=1>", 0},
        {"item with a value", E(29, [](BitWriter& w) { w.Flag(false).Flag(true).Number(0); }),
         "\n<LI value=1>", 0},
        {"item with both",
         E(29, [](BitWriter& w) { w.Flag(true).Flag(true).Number(4).Bits(7, 3); }),
         "\n<LI value=5 type=I>", 0},
        {"plain item", E(30), "\n<LI>", 0},
        {"term", E(31), "\n<DT>", 0},
        {"definition", E(32), "\n<DD>", 0},
        {"form without action",
         E(33, [](BitWriter& w) { w.Number(7).Flag(true).Flag(true).Flag(false); }), "\n<FORM>", 1},
        {"form posting",
         E(33,
           [](BitWriter& w) {
               // The third flag brings the method and two strings, and the fourth chooses post
               // over get. Only the second string is written, as the action.
               w.Number(0).Flag(false).Flag(false).Flag(true).Flag(true).String("unused").String(
                   "go");
           }),
         "\n<FORM method=post action=\"go\">", 1},
        {"form getting",
         E(33,
           [](BitWriter& w) {
               // A clear fourth flag gives get; the empty first string is still read as its field.
               w.Number(0).Flag(false).Flag(false).Flag(true).Flag(false).String("").String("q");
           }),
         "\n<FORM method=get action=\"q\">", 1},
        {"text field", E(34, [](BitWriter& w) { w.Number(20).Number(0).Flag(false).Flag(false); }),
         "\n<INPUT size=20 maxlength=0>", 0},
        {"text field with name and value",
         E(34,
           [](BitWriter& w) {
               // As the value-only case below shows, the first flag alone brings a value; with
               // both flags set, the name string comes before the value.
               w.Number(8).Number(30).Flag(true).Flag(true).String("q").String("v");
           }),
         "\n<INPUT size=8 maxlength=30 name=\"q\" value=\"v\">", 0},
        {"text field with a value only",
         E(34, [](BitWriter& w) { w.Number(1).Number(2).Flag(true).Flag(false).String("v"); }),
         "\n<INPUT size=1 maxlength=2 value=\"v\">", 0},
        {"password",
         E(35,
           [](BitWriter& w) {
               // Unlike a text field, a password writes its name without quotes.
               w.Number(5).Number(9).Flag(true).Flag(true).String("pw").String("x");
           }),
         "\n<INPUT type=password size=5 maxlength=9 name=pw value=\"x\">", 0},
        {"radio button",
         E(36,
           [](BitWriter& w) {
               // The leading number does not appear in the output. Four flags follow it, as the
               // bare case with one flag and three zero bits shows.
               w.Number(4).Flag(true).Flag(true).Flag(true).Flag(true).String("r").String("one");
           }),
         "\n<INPUT type=radio selected name=r value=\"one\">", 0},
        {"radio button, bare", E(36, [](BitWriter& w) { w.Number(0).Flag(false).Bits(0, 3); }),
         "\n<INPUT type=radio>", 0},
        {"check box with text",
         E(37,
           [](BitWriter& w) {
               // With all four flags set, three strings follow, and the third is written as text
               // after the tag.
               w.Flag(true).Flag(true).Flag(true).Flag(true).String("c").String("v").String("yes");
           }),
         "\n<INPUT type=checkbox checked name=c value=\"v\">yes", 0},
        {"check box, bare", E(37, [](BitWriter& w) { w.Bits(0, 4); }), "\n<INPUT type=checkbox>",
         0},
        {"submit", E(38, [](BitWriter& w) { w.Flag(true).Flag(true).String("s").String("go"); }),
         "\n<INPUT type=Submit name=s value=\"go\">", 0},
        {"submit, bare", E(38, [](BitWriter& w) { w.Bits(0, 2); }), "\n<INPUT type=Submit>", 0},
        {"reset", E(39, [](BitWriter& w) { w.Flag(true).String("undo"); }),
         "\n<INPUT type=Reset value=\"undo\">", 0},
        {"hidden", E(40, [](BitWriter& w) { w.Flag(true).Flag(true).String("h").String("1"); }),
         "\n<INPUT type=hidden name=h value=\"1\">", 0},
        {"text area",
         E(41, [](BitWriter& w) { w.Number(3).Number(20).Flag(true).String("msg").String("hi"); }),
         "\n<TEXTAREA rows=3 cols=20 name=msg value=\"hi\">", 1},
        {"text area without name",
         E(41, [](BitWriter& w) { w.Number(0).Number(0).Flag(false).String(""); }),
         "\n<TEXTAREA rows=0 cols=0 value=\"\">", 1},
        {"selection", E(42, [](BitWriter& w) { w.Flag(true).Flag(false).Number(0); }),
         "\n<SELECT size=1>", 1},
        {"selection with name",
         E(42, [](BitWriter& w) { w.Flag(false).Flag(true).Number(3).String("pick"); }),
         "\n<SELECT size=4 name=pick>", 1},
        {"plain option", E(43, [](BitWriter& w) { w.String("one"); }), "\n<OPTION>one</OPTION>", 0},
        {"option", E(44, [](BitWriter& w) { w.Flag(true).Flag(true).String("1").String("one"); }),
         "\n<OPTION selected value=\"1\">one</OPTION>", 0},
        {"option, text only", E(44, [](BitWriter& w) { w.Flag(false).Flag(false).String("two"); }),
         "\n<OPTION>two</OPTION>", 0},
        {"date field", E(45, [](BitWriter& w) { w.Flag(true).Number(9).String("when"); }),
         "\n<INPUT type=datepicker name=when value=0>", 0},
        {"date field without name", E(45, [](BitWriter& w) { w.Flag(false).Number(9); }), "\n", 0},
        {"time field", E(46, [](BitWriter& w) { w.Flag(true).Number(300).String("at"); }),
         "\n<INPUT type=timepicker name=at value=0>", 0},
    };
    for (const ElementCase& c : cases) {
        // Option and date cases read their strings and numbers even when, as for a nameless date
        // field, only a line break is written.
        Check(c);
    }
}

TEST(PageElements, TablesAndImages) {
    // A table reads two leading bits and five flags, and each set flag adds one field in written
    // order, so 0b10010 gives width and then cellpadding. Row and cell alignments use 2 bits,
    // where 2 is right; for vertical alignment 1 is center and 2 is bottom. Column and row spans
    // are written plus one.
    const ElementCase cases[] = {
        {"bare table", E(47, [](BitWriter& w) { w.Bits(3, 2).Bits(0, 5); }), "\n<TABLE>", 1},
        {"table, width before padding",
         E(47, [](BitWriter& w) { w.Bits(0, 2).Bits(0b10010, 5).Number(100).Number(4); }),
         "\n<TABLE width=100 cellpadding=4>", 1},
        {"table with every attribute",
         E(47,
           [](BitWriter& w) {
               // Alignment 2 gives right, and the four numbers fill width, border, cellspacing and
               // cellpadding in that order.
               w.Bits(0, 2).Bits(0b11111, 5).Bits(2, 2).Number(50).Number(1).Number(2).Number(3);
           }),
         "\n<TABLE align=right width=50 border=1 cellspacing=2 cellpadding=3>", 1},
        {"row aligned", E(48, [](BitWriter& w) { w.Flag(true).Bits(2, 2).Bits(2, 2); }),
         "\n<TR align=right valign=bottom>", 1},
        {"row, vertical value 1", E(48, [](BitWriter& w) { w.Flag(true).Bits(0, 2).Bits(1, 2); }),
         "\n<TR align=left valign=center>", 1},
        {"bare row", E(48, [](BitWriter& w) { w.Flag(false); }), "\n<TR>", 1},
        {"caption on top", E(49, [](BitWriter& w) { w.Flag(false); }), "\n<CAPTION vAlign=top>", 1},
        {"caption below", E(49, [](BitWriter& w) { w.Flag(true); }), "\n<CAPTION vAlign=bottom>",
         1},
        {"cell spanning one column", E(50, [](BitWriter& w) { w.Bits(0b0000100, 7).Number(0); }),
         "\n<TD colspan=1>", 1},
        {"header cell centred", E(51, [](BitWriter& w) { w.Bits(0b0000001, 7).Bits(1, 2); }),
         "\n<TH align=center>", 1},
        {"cell with every attribute",
         E(50,
           [](BitWriter& w) {
               // All seven flags are set: two 2-bit alignments, then spans 2 and 0 written as 3
               // and 1, then height and width.
               w.Bits(0b1111111, 7).Bits(0, 2).Bits(1, 2).Number(2).Number(0).Number(10).Number(20);
           }),
         "\n<TD align=left valign=center colspan=3 rowspan=1 height=10 width=20>", 1},
        {"image by number", E(52, [](BitWriter& w) { w.Bits(0b10000000, 8).Number(3); }),
         "\n<IMG src=\"3\">", 0},
        {"image aligned middle", E(52, [](BitWriter& w) { w.Bits(0b00000010, 8).Bits(4, 3); }),
         "\n<IMG align=middle>", 0},
        {"image aligned top", E(52, [](BitWriter& w) { w.Bits(0b00000010, 8).Bits(3, 3); }),
         "\n<IMG align=top>", 0},
        {"image value 7 writes no alignment",
         E(52, [](BitWriter& w) { w.Bits(0b00000010, 8).Bits(7, 3); }), "\n<IMG>", 0},
        {"image with every attribute",
         E(52,
           [](BitWriter& w) {
               // All eight flags are set: a numbered source, 3-bit alignment 5 for bottom, border,
               // hspace and vspace, then two strings written as a second src and as alt. The cases
               // above show alignment 3 as top, 4 as middle and 7 as none.
               w.Bits(0b11111111, 8)
                   .Number(2)
                   .Bits(5, 3)
                   .Number(1)
                   .Number(4)
                   .Number(6)
                   .String("a")
                   .String("logo");
           }),
         "\n<IMG src=\"2\" align=bottom border=1 hspace=4 vspace=6 src=\"a\" alt=\"logo\">", 0},
    };
    for (const ElementCase& c : cases) {
        Check(c);
    }
}

}  // namespace
}  // namespace orvella
