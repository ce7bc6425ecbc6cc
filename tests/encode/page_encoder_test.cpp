// Pages are checked through the decoder: what a page encodes to is right when
// a fresh decoder writes the expected HTML from it, leaves nothing on its
// stack of closing texts, and writes exactly decodedSize bytes.

#include "encode/page_encoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "decode/page_decoder.h"
#include "encode/page_bit_writer.h"

namespace orvella {
namespace {

struct Decoded {
    std::string html;
    size_t pendingClosers;
};

Decoded Decode(const std::vector<uint8_t>& payload) {
    PageDecoder decoder;
    ByteBuffer out;
    decoder.DecodePage(payload, out);
    return {std::string(out.Text()), decoder.PendingClosers()};
}

// Encodes, checks what every page must satisfy, and gives the decoded HTML.
std::string RoundTrip(std::string_view html, const ReferenceResolver& resolve = {}) {
    const EncodedPage page = EncodePage(html, resolve);
    const Decoded decoded = Decode(page.payload);
    EXPECT_EQ(decoded.pendingClosers, 0u) << html;
    EXPECT_EQ(page.decodedSize, decoded.html.size()) << html;
    return decoded.html;
}

std::string Page(std::string_view title, std::string_view body) {
    return "<HTML><TITLE>" + std::string(title) + "</TITLE>" + std::string(body) + "</HTML>";
}

struct Case {
    const char* html;
    std::string body;  // what the decoder writes after an empty title
};

void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(RoundTrip(c.html), Page("", c.body)) << c.html;
    }
}

TEST(PageEncoder, TitleComesFirstWhereverItStands) {
    EXPECT_EQ(RoundTrip("<html><head><title> My\n  Page </title></head><body>hi</body></html>"),
              Page("My Page", "hi"));
    EXPECT_EQ(RoundTrip("<b>x</b><title>Late</title>"), Page("Late", "\n<B>x</B>"));
    EXPECT_EQ(RoundTrip("<title>One</title><title>Two</title>x"), Page("One", "x"));
    EXPECT_EQ(RoundTrip("no title"), Page("", "no title"));
    EXPECT_EQ(RoundTrip(""), Page("", ""));
    // Title text is text up to its end tag, tags and all.
    EXPECT_EQ(RoundTrip("<title>a <b> &amp; c</title>"), Page("a &lt;b> &amp; c", ""));
}

TEST(PageEncoder, WhiteSpaceCollapsesAsBrowsersShowIt) {
    CheckCases({
        {"  lead and trail  ", "lead and trail"},
        {"a \t\n\r\n b", "a b"},
        // Space before an element is dropped: the decoder starts the element
        // on a new line, which shows as the same space.
        {"a <b> b </b> c", "a\n<B> b</B> c"},
        {"a<b>b</b>c", "a\n<B>b</B>c"},
        {"a <br> b", "a<BR> b"},
        {"&nbsp; x", "\xA0 x"},
        // Inside <plaintext> white space is kept, except the line break the
        // decoder writes before an element.
        {"<plaintext>  a\n\n b\n<b>x</b>\n</plaintext>",
         "\n<PLAINTEXT>  a\n\n b\n<B>x</B>\n</PLAINTEXT>"},
        {"<textarea name=t>\n  two\n  lines</textarea>",
         "\n<TEXTAREA rows=0 cols=0 name=t value=\"  two\n  lines\"></TEXTAREA>"},
    });
}

TEST(PageEncoder, ReferencesBecomeBytesOrStayMarkup) {
    CheckCases({
        {"&eacute;&copy;&euro;&mdash;&#233;&#xE9;&#X20AC;&#150;",
         "\xE9\xA9\x80\x97\xE9\xE9\x80\x96"},
        // Characters outside the code page, and the reference 0.
        {"&#x263A;&#0;&alpha;&#x1F600;", "????"},
        // Markup characters keep their references, since the decoder escapes
        // nothing: the viewer must still read a character, not a tag.
        {"&lt;b&gt; &amp; &quot;", "&lt;b> &amp; \""},
        {"a < b && c", "a &lt; b &amp;&amp; c"},
        {"&bogus; &amp &copy=x &#; &#x;", "&amp;bogus; &amp; &amp;copy=x &amp;#; &amp;#x;"},
        {"<a href='x?a=1&amp;b=\"2\"'>l</a>", "\n<A href=\"x?a=1&amp;b=&quot;2&quot;\">l</A>"},
        {"<input type=hidden name='a b&gt;' value=v>",
         "\n<INPUT type=hidden name=a&#32;b&gt; value=\"v\">"},
    });
}

TEST(PageEncoder, TolerantReading) {
    CheckCases({
        {"<B CLASS=x>a</b><I\nid='y'>b</I >", "\n<B>a</B>\n<I>b</I>"},
        {"<!DOCTYPE html><!-- <b>not</b> -->a<?php x ?>b", "ab"},
        {"<script>if (a<b) x();</script><style>b{}</style>c", "c"},
        {"<SCRIPT>x</script >d", "d"},
        {"1 < 2 <3 </ 4", "1 &lt; 2 &lt;3 &lt;/ 4"},
        {"cut <b", "cut"},
        {"<p align=\"center\" align=right>x", "\n<P align=center>x"},
        {"<hr size = 3 width= 100 >", "\n<HR  align=center size=3 width=100></HR>"},
    });
}

TEST(PageEncoder, ContainersAndTheirEndTags) {
    CheckCases({
        {"<b>1</b><strong>2</strong><i>3</i><em>4</em><u>5</u><s>6</s><strike>7</strike>",
         "\n<B>1</B>\n<B>2</B>\n<I>3</I>\n<I>4</I>\n<U>5</U>\n<S>6</S>\n<S>7</S>"},
        {"<sub>a</sub><sup>b</sup><blockquote>c</blockquote><plaintext>d</plaintext>",
         "\n<SUB>a</SUB>\n<SUP>b</SUP>\n<BLOCKQUOTE>c</BLOCKQUOTE>\n<PLAINTEXT>d</PLAINTEXT>"},
        // Unclosed elements are closed at the end of the page.
        {"<b><i>x", "\n<B>\n<I>x</I></B>"},
        // An end tag closes what was opened inside its element.
        {"<b><i>x</b>y</i>", "\n<B>\n<I>x</I></B>y"},
        // End tags that match nothing open, or elements without closing text.
        {"</b>a</p></font></li></td>b", "ab"},
        {"<strong>x</b>", "\n<B>x</B>"},
        {"<h1>a</h2>b", "\n<H1>a</H1>b"},
        {"<h1>a<h2 align=right>b", "\n<H1>a</H1>\n<H2 align=right>b</H2>"},
        {"<a href=1>one<a href=2>two</a>", "\n<A href=\"1\">one</A>\n<A href=\"2\">two</A>"},
        {"<table><tr><td>a<td>b<tr><th>c</table>d",
         "\n<TABLE>\n<TR>\n<TD>a</TD>\n<TD>b</TD></TR>\n<TR>\n<TH>c</TH></TR></TABLE>d"},
        {"<table><tr><td><table><tr><td>in</table><td>out</table>",
         "\n<TABLE>\n<TR>\n<TD>\n<TABLE>\n<TR>\n<TD>in</TD></TR></TABLE></TD>\n<TD>out</TD></TR>"
         "</TABLE>"},
    });
}

TEST(PageEncoder, TextBlockAndLinkElements) {
    CheckCases({
        {"<body bgcolor=#FFa000 text=red>x", "\n<BODY bgcolor=#ffa000>x"},
        {"<body>x</body>", "x"},
        {"<font color=red size=5>a</font><font color=\"#0a0B0c\">b<font size=+2>c<font size=-1>d",
         "\n<FONT color=#ff0000>\n<FONT size=5>a\n<FONT color=#0a0b0c>b\n<FONT size=5>c"
         "\n<FONT size=2>d"},
        {"<font color=nonsense size=9 face=x>a", "\n<FONT size=7>a"},
        {"<p>a<p align=right>b<p align=justify>c",
         "\n<P align=left>a\n<P align=right>b\n<P align=left>c"},
        {"<hr>", "\n<HR  align=center></HR>"},
        {"<hr noshade align=left size=4 width=200>",
         "\n<HR  noshade align=left size=4 width=200></HR>"},
        {"<hr width=50% size=3><hr width=1000><hr width=5>",
         "\n<HR  align=center></HR>\n<HR  align=center size=2 width=1000></HR>"
         "\n<HR  align=center size=2 width=5></HR>"},
        {"<h3>a</h3><h6 align=center>b</h6><h4 align=middle>c</h4>",
         "\n<H3>a</H3>\n<H6 align=center>b</H6>\n<H4>c</H4>"},
        {"<br><br clear=left><br clear=ALL><br clear=right><br clear=none>",
         "<BR>\n<BR clear=left>\n<BR clear=both>\n<BR clear=right><BR>"},
        {"<meta name=HistoryListText content='Home &amp; away'><meta name=x content=y>",
         "\n<meta name=\"HistoryListText\" content=\"Home &amp; away\">"},
        {"<a name=top>here</a>", "\n<A name=\"top\">here"},
        {"<a name=n href='#sec' title=T button>go</a>",
         "\n<A name=\"n\">\n<A button href=\"#sec\" title=\"T\">go</A>"},
        {"<a href=\"http://x.org/a b\">w</a><a>bare</a>",
         "\n<A href=\"http://x.org/a b\">w</A>bare"},
    });
}

TEST(PageEncoder, ListAndFormElements) {
    CheckCases({
        {"<ol><li>a<li value=5 type=i>b</ol>", "\n<OL start=1>\n<LI>a\n<LI value=5 type=i>b</OL>"},
        {"<ol type=A start=3></ol><ol type=i start=0></ol><ol type=x start=70000></ol>",
         "\n<OL type=A start=3></OL>\n<OL type=i start=0></OL>\n<OL start=65535></OL>"},
        {"<ul type=SQUARE><li type=circle>a</ul><ul type=1></ul>",
         "\n<UL type=square>\n<LI type=circle>a</UL>\n<UL></UL>"},
        {"<li value=0><li value=x type=z>", "\n<LI value=1>\n<LI>"},
        {"<dl><dt>t<dd>d</dl>", "\n<DL>\n<DT>t\n<DD>d</DL>"},
        {"<form method=POST action='/go?a=1'>x</form><form>y</form><form action=z>",
         "\n<FORM method=post action=\"/go?a=1\">x</FORM>\n<FORM>y</FORM>"
         "\n<FORM method=get action=\"z\"></FORM>"},
        {"<input name=q size=20 maxlength=40 value=''><input type=password name=p>",
         "\n<INPUT size=20 maxlength=40 name=\"q\" value=\"\">\n<INPUT type=password size=0 "
         "maxlength=0 name=p>"},
        {"<input type=radio name=r value=1 checked><input type=checkbox name=c checked>",
         "\n<INPUT type=radio selected name=r value=\"1\">\n<INPUT type=checkbox checked name=c>"},
        {"<input type=submit name=s value=Go><input type=reset name=x value=No>"
         "<input type=hidden value=h>",
         "\n<INPUT type=Submit name=s value=\"Go\">\n<INPUT type=Reset value=\"No\">"
         "\n<INPUT type=hidden value=\"h\">"},
        {"<input type=datepicker name=when value=2001-1-1><input type=TimePicker name=at>"
         "<input type=datepicker>",
         "\n<INPUT type=datepicker name=when value=0>\n<INPUT type=timepicker name=at value=0>"},
        {"<input type=submit name='' value=Go>", "\n<INPUT type=Submit value=\"Go\">"},
        {"<textarea rows=3 cols=30 name=t>a &lt; \"b\"</textarea>after",
         "\n<TEXTAREA rows=3 cols=30 name=t value=\"a < &quot;b&quot;\"></TEXTAREA>after"},
        {"<select name=s size=3><option>One<option value=2 selected> Two\n too </option>"
         "<option selected>3</select>",
         "\n<SELECT size=3 name=s>\n<OPTION>One</OPTION>\n<OPTION selected value=\"2\">Two "
         "too</OPTION>\n<OPTION selected>3</OPTION></SELECT>"},
        {"<select><option>a<b>b</b></select>",
         "\n<SELECT size=1>\n<OPTION>a</OPTION>\n<B>b</B></SELECT>"},
    });
}

TEST(PageEncoder, TableAndImageElements) {
    CheckCases({
        {"<table align=right width=150 border cellspacing=2 cellpadding=70>",
         "\n<TABLE align=right width=150 border=1 cellspacing=2 cellpadding=70></TABLE>"},
        {"<table width=100% border=0>", "\n<TABLE border=0></TABLE>"},
        {"<table><tr align=center valign=bottom><tr valign=middle><tr align=right><tr valign=x>",
         "\n<TABLE>\n<TR align=center valign=bottom></TR>\n<TR align=left valign=center></TR>"
         "\n<TR align=right valign=center></TR>\n<TR></TR></TABLE>"},
        {"<caption valign=bottom>a</caption><caption align=bottom>b</caption><caption>c",
         "\n<CAPTION vAlign=bottom>a</CAPTION>\n<CAPTION vAlign=bottom>b</CAPTION>"
         "\n<CAPTION vAlign=top>c</CAPTION>"},
        {"<td align=center valign=top colspan=2 rowspan=0 height=10 width=300>a</td>"
         "<th width=50%>b</th>",
         "\n<TD align=center valign=top colspan=2 rowspan=1 height=10 width=300>a</TD>"
         "\n<TH>b</TH>"},
        {"<img src=pic.gif alt='A pic' align=absmiddle border=1 hspace=2 vspace=3 width=9>",
         "\n<IMG align=middle border=1 hspace=2 vspace=3 src=\"pic.gif\" alt=\"A pic\">"},
        {"<img align=texttop><img align=nowhere alt=''>", "\n<IMG align=top>\n<IMG alt=\"\">"},
    });
}

TEST(PageEncoder, ReferencesResolvedToRecordsBecomeNumbers) {
    const std::map<std::string, uint16_t> records = {{"page2.html", 2}, {"logo.gif", 300}};
    const ReferenceResolver resolve = [&](std::string_view value) -> std::optional<uint16_t> {
        const auto found = records.find(std::string(value));
        return found == records.end() ? std::nullopt : std::optional<uint16_t>(found->second);
    };
    EXPECT_EQ(RoundTrip("<a href=page2.html title=next>n</a><a href=other.html>o</a>"
                        "<a href=#page2.html>p</a><img src=logo.gif><img src=x.gif>",
                        resolve),
              Page("",
                   "\n<A href=\"2\" title=\"next\">n</A>\n<A href=\"other.html\">o</A>"
                   "\n<A href=\"#page2.html\">p</A>\n<IMG src=\"300\">\n<IMG src=\"x.gif\">"));
}

TEST(PageEncoder, DroppedTagsWarnOncePerName) {
    const EncodedPage page = EncodePage(
        "<pre>a</pre><center><pre>b</pre></center><input type=file><link rel=x>"
        "<html><head><meta charset=x></head><body></body></html>");
    EXPECT_EQ(Decode(page.payload).html, Page("", "ab"));
    EXPECT_EQ(page.warnings,
              (std::vector<std::string>{"dropped tag <pre>", "dropped tag <center>",
                                        "dropped tag <input type=file>", "dropped tag <link>"}));
}

TEST(PageEncoder, LongValuesAreCutWithAWarning) {
    const std::string longName(300, 'n');
    EncodedPage page = EncodePage("<a href='" + longName + "'>x</a>");
    EXPECT_EQ(Decode(page.payload).html,
              Page("", "\n<A href=\"" + std::string(259, 'n') + "\">x</A>"));
    EXPECT_EQ(page.warnings, std::vector<std::string>{"cut <a href> to 259 characters"});

    // A cut never leaves half a reference behind.
    const std::string quoted = std::string(257, 'q') + "\"tail";
    page = EncodePage("<img alt='" + quoted + "'>");
    EXPECT_EQ(Decode(page.payload).html, Page("", "\n<IMG alt=\"" + std::string(257, 'q') + "\">"));
    EXPECT_EQ(page.warnings, std::vector<std::string>{"cut <img alt> to 257 characters"});

    // Page text has no limit.
    const std::string text(5000, 'w');
    EXPECT_EQ(RoundTrip(text), Page("", text));
}

TEST(PageEncoder, NestingStopsWhereTheDecodersStackEnds) {
    // The decoder keeps one closing text for the title and at most
    // kMaxPendingClosers in all; an element beyond that would leave an
    // end-of-element code without its closing text.
    std::string html;
    for (size_t i = 0; i < PageDecoder::kMaxPendingClosers; ++i) {
        html += "<b>";
    }
    const EncodedPage page = EncodePage(html + "x");
    const Decoded decoded = Decode(page.payload);
    EXPECT_EQ(decoded.pendingClosers, 0u);
    EXPECT_EQ(page.decodedSize, decoded.html.size());
    std::string body;
    for (size_t i = 1; i < PageDecoder::kMaxPendingClosers; ++i) {
        body += "\n<B>";
    }
    body += "x";
    for (size_t i = 1; i < PageDecoder::kMaxPendingClosers; ++i) {
        body += "</B>";
    }
    EXPECT_EQ(decoded.html, Page("", body));
    EXPECT_EQ(page.warnings, std::vector<std::string>{"dropped tag <b>: too deeply nested"});
}

size_t PayloadBits(std::string_view html) {
    return EncodePage(html).payload.size() * 8;
}

TEST(PageEncoder, EveryCharacterTakesItsShortestCode) {
    // Title end (5 bits) and end code (13): 18 bits of frame.
    EXPECT_EQ(PayloadBits(""), 24u);
    // Lower-case letters and spaces: 5 bits each.
    EXPECT_EQ(PayloadBits(std::string(80, 'a')), (18 + 80 * 5 + 7) / 8 * 8);
    // Ten capitals: one 8-bit run (13 + 80 + 8) beats ten literals (130).
    EXPECT_EQ(PayloadBits("ABCDEFGHIJ"), (18 + 101 + 7) / 8 * 8);
    // One capital is a literal: a run would cost 29.
    EXPECT_EQ(PayloadBits("A"), (18 + 13 + 7) / 8 * 8);
    // A letter inside capitals stays in the run; a long lower-case stretch
    // leaves it.
    EXPECT_EQ(PayloadBits("ABCDEaFGHIJ"), (18 + 13 + 88 + 8 + 7) / 8 * 8);
}

TEST(PageEncoderBits, NumbersAndStringsTakeTheirShortestForm) {
    struct NumberCase {
        unsigned value;
        size_t bits;
    };
    for (const NumberCase& c :
         {NumberCase{0, 1}, {1, 5}, {7, 5}, {8, 9}, {63, 9}, {64, 20}, {65535, 20}}) {
        PageBitWriter w;
        w.Number(c.value);
        EXPECT_EQ(w.BitCount(), c.bits) << c.value;
    }
    struct TextCase {
        const char* text;
        size_t pageBits;    // as page text
        size_t stringBits;  // as a string field, with its end code
    };
    const TextCase cases[] = {
        {"", 0, 5},
        {"ab c", 20, 25},
        {"AB", 26, 31},   // two literals beat a run (37)
        {"ABC", 39, 44},  // a run (13 + 24 + 8) is 45
        {"ABCD", 52, 57},
        {"ABCDE", 61, 66},  // a run wins from five bytes on
        {"ABCDaEFGH", 13 + 72 + 8, 13 + 72 + 8 + 5},
        {"ABCDEFaaaaaaaaGHIJKL", 2 * (13 + 48 + 8) + 40, 2 * (13 + 48 + 8) + 40 + 5},
        // A byte 1 ends a page run escaped; in a string it is a plain byte.
        {"\x01", 13, 13 + 5},
    };
    for (const TextCase& c : cases) {
        const std::string text = c.text;
        PageBitWriter page;
        page.Text(text);
        EXPECT_EQ(page.BitCount(), c.pageBits) << c.text;
        PageBitWriter string;
        string.String(text);
        EXPECT_EQ(string.BitCount(), c.stringBits) << c.text;
    }
}

TEST(PageEncoder, RunsCarryEveryByteValue) {
    // A byte 1 can stand in a page run only escaped, as its last byte; every
    // byte value from 1 to 255 survives, in runs and in strings.
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (b != '<' && b != '&' && b != ' ' && b != '\t' && b != '\n' && b != '\r' && b != '\f') {
            all += static_cast<char>(b);
        }
    }
    EXPECT_EQ(RoundTrip(all), Page("", all));
    std::string quoted;
    for (char c : all) {
        quoted += c == '"' ? std::string("&quot;") : std::string(1, c);
    }
    EXPECT_EQ(RoundTrip("<img alt=\"" + quoted + "\">"),
              Page("", "\n<IMG alt=\"" + quoted + "\">"));
}

}  // namespace
}  // namespace orvella
