// Randomly built pages. A tree generator writes each page twice, as HTML in
// the many spellings a page may use and as the HTML the decoder must write for
// it; a soup generator throws tags, end tags and text together in any order,
// and its pages must at least encode to a fixed point: decoding, encoding and
// decoding again changes nothing.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "decode/page_decoder.h"
#include "encode/page_encoder.h"

namespace orvella {
namespace {

// Decodes with a fresh decoder, checks that no closing text is left on its stack and that
// decodedSize matches the bytes written, and returns the HTML.
std::string Decode(const EncodedPage& page) {
    PageDecoder decoder;
    ByteBuffer out;
    decoder.DecodePage(page.payload, out);
    EXPECT_EQ(decoder.PendingClosers(), 0u);
    EXPECT_EQ(page.decodedSize, out.Length());
    return std::string(out.Text());
}

// The source HTML and the HTML the decoder must write for it, built side by side so each generator
// step appends to both.
struct Written {
    std::string html;
    std::string expected;
    // Appends both halves, keeping html and expected in step.
    Written& operator+=(const Written& other) {
        html += other.html;
        expected += other.expected;
        return *this;
    }
};

// Builds a random page tree from an mt19937 seeded per page, so each seed reproduces the same
// page; Child and Children recurse, and Context limits what may nest.
class TreeGenerator {
  public:
    explicit TreeGenerator(uint32_t seed) : random_(seed) {}

    // The title of 0 to 3 words always comes first; the body follows at depth 0 and is closed by
    // the HTML end tag in the expected text.
    Written Page() {
        Written page;
        Written title = Words(Pick(0, 3));
        page.html = "<title>" + title.html + "</title>";
        page.expected = "<HTML><TITLE>" + title.expected + "</TITLE>";
        page += Children(0, Context{});
        page.expected += "</HTML>";
        return page;
    }

  private:
    // Passed by value down the recursion, so a flag set for a heading or anchor reaches only that
    // element's descendants.
    struct Context {
        bool inAnchor = false;
        bool inHeading = false;
    };

    // Both bounds are inclusive; Chance(30) is true for 30 of the 100 values 1 to 100.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

    // A tag name in a random case.
    std::string Spell(std::string_view name) {
        std::string spelled(name);
        // The source tag is lower case or, 30 percent of the time, all capitals; the expected
        // spelling comes from the caller and never varies.
        if (Chance(30)) {
            for (char& c : spelled) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return spelled;
    }
    // White space between words, as the page may write it.
    std::string Space() {
        // Picks one of the five spellings; the expected text always has a single space, so this
        // checks that white space collapses.
        static const char* kSpaces[] = {" ", " ", "  ", "\n", " \t\n "};
        return kSpaces[Pick(0, 4)];
    }
    // An attribute value in one of its three quotings; `value` needs none.
    std::string Quote(const std::string& value) {
        switch (Pick(0, 2)) {
            case 0:
                return "\"" + value + "\"";
            case 1:
                return "'" + value + "'";
            default:
                return value;
        }
    }

    // Each word pairs its source spelling with what the decoder writes; most references become
    // bytes, while &amp; and &lt; keep their references.
    Written Words(int count) {
        struct Word {
            const char* html;
            const char* expected;
        };
        static const Word kWords[] = {
            {"hello", "hello"},
            {"Palm", "Palm"},
            {"VII", "VII"},
            {"x", "x"},
            {"2001", "2001"},
            {"&amp;", "&amp;"},
            {"&lt;tag&gt;", "&lt;tag>"},
            {"caf&eacute;", "caf\xE9"},
            {"&#8364;5",
             "\x80"
             "5"},
            {"na\xEFve", "na\xEFve"},
            {"q?!", "q?!"},
            {"&quot;hi&quot;", "\"hi\""},
            {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        };
        Written text;
        for (int i = 0; i < count; ++i) {
            const Word& word = kWords[Pick(0, static_cast<int>(std::size(kWords)) - 1)];
            // Separators go only between words, so a count of 0 gives empty text, as for an empty
            // title.
            if (i > 0) {
                text.html += Space();
                text.expected += " ";
            }
            text.html += word.html;
            text.expected += word.expected;
        }
        return text;
    }

    Written Children(int depth, Context context) {
        Written children;
        // Below depth 4 a node has up to four children and from there on at most one, which keeps
        // pages small.
        const int count = Pick(0, depth < 4 ? 4 : 1);
        for (int i = 0; i < count; ++i) {
            children += Child(depth, context);
        }
        return children;
    }

    Written Container(std::string_view tag, std::string_view upper, int depth, Context context,
                      std::string attributes = "", std::string written = "") {
        // The start and end tags are spelled independently, so their cases may differ; the
        // expected start tag begins on a new line, as the decoder writes elements.
        Written element;
        element.html = std::string("<").append(Spell(tag)).append(attributes).append(">");
        element.expected = "\n<" + std::string(upper) + written + ">";
        element += Children(depth + 1, context);
        element.html += "</" + Spell(tag) + ">";
        element.expected += "</" + std::string(upper) + ">";
        return element;
    }

    // Cases 0 to 2 are text, 3 of the 17 values; the default, value 16, is a definition list.
    Written Child(int depth, Context context) {
        switch (Pick(0, 16)) {
            case 0:
            case 1:
            case 2: {
                return Words(Pick(1, 4));
            }
            case 3: {
                // Synonyms share one expected tag: strong becomes B, em becomes I, strike becomes
                // S.
                static const char* kInline[][2] = {{"b", "B"},      {"strong", "B"},
                                                   {"i", "I"},      {"em", "I"},
                                                   {"u", "U"},      {"s", "S"},
                                                   {"strike", "S"}, {"sub", "SUB"},
                                                   {"sup", "SUP"},  {"blockquote", "BLOCKQUOTE"}};
                const auto& pair = kInline[Pick(0, 9)];
                return Container(pair[0], pair[1], depth, context);
            }
            case 4: {
                // Inside a heading a nested heading is replaced by a line break, which has no
                // leading new line.
                if (context.inHeading) {
                    return {"<br>", "<BR>"};
                }
                const std::string level = std::to_string(Pick(1, 6));
                context.inHeading = true;
                // Half the headings carry align=right, which the decoder writes back unchanged.
                if (Chance(50)) {
                    return Container("h" + level, "H" + level, depth, context, " align=right",
                                     " align=right");
                }
                return Container("h" + level, "H" + level, depth, context);
            }
            case 5: {
                // Inside an anchor, a named anchor is written instead; it has no end tag in either
                // text, so it is not a container.
                if (context.inAnchor) {
                    return {"<a name=" + Quote("spot") + ">", "\n<A name=\"spot\">"};
                }
                context.inAnchor = true;
                static const char* kTargets[][2] = {{"#top", " href=\"#top\""},
                                                    {"page.html", " href=\"page.html\""},
                                                    {"a&amp;b", " href=\"a&amp;b\""}};
                const auto& target = kTargets[Pick(0, 2)];
                // The href quoting varies, while the expected value is always in double quotes,
                // with &amp; kept.
                std::string attributes = " href=" + Quote(target[0]);
                std::string written = target[1];
                if (Chance(40)) {
                    attributes += " title=" + Quote("Go");
                    written += " title=\"Go\"";
                }
                return Container("a", "A", depth, context, attributes, written);
            }
            case 6: {
                Written list;
                const bool ordered = Chance(50);
                // The expected list always writes start=4 or type=disc unquoted, whatever quoting
                // the source used.
                list.html =
                    ordered ? "<ol start=" + Quote("4") + ">" : "<ul type=" + Quote("disc") + ">";
                list.expected = ordered ? "\n<OL start=4>" : "\n<UL type=disc>";
                // Zero to three items, each with children two levels deeper; the source closes an
                // item only half the time, and the expected text never has an LI closing tag.
                for (int i = Pick(0, 3); i > 0; --i) {
                    list.html += "<li>";
                    list.expected += "\n<LI>";
                    list += Children(depth + 2, context);
                    if (Chance(50)) {
                        list.html += "</li>";
                    }
                }
                list.html += ordered ? "</ol>" : "</ul>";
                list.expected += ordered ? "</OL>" : "</UL>";
                return list;
            }
            case 7: {
                Written table;
                table.html = "<table border=" + Quote("1") + ">";
                table.expected = "\n<TABLE border=1>";
                // Zero to two rows of zero to two cells, each with 30 percent odds of being a
                // header.
                for (int r = Pick(0, 2); r > 0; --r) {
                    table.html += "<tr>";
                    table.expected += "\n<TR>";
                    for (int c = Pick(0, 2); c > 0; --c) {
                        const bool header = Chance(30);
                        table.html += header ? "<th colspan=2>" : "<td>";
                        table.expected += header ? "\n<TH colspan=2>" : "\n<TD>";
                        table += Children(depth + 2, context);
                        // Cells and rows may be left for the next one to close.
                        if (Chance(50)) {
                            table.html += header ? "</th>" : "</td>";
                        }
                        // The expected text always closes the cell, even when the source left it
                        // open.
                        table.expected += header ? "</TH>" : "</TD>";
                    }
                    if (Chance(50)) {
                        table.html += "</tr>";
                    }
                    // Likewise every row is closed in the expected text.
                    table.expected += "</TR>";
                }
                table.html += "</table>";
                table.expected += "</TABLE>";
                return table;
            }
            case 8: {
                // A fixed form whose expected text reorders attributes and adds defaults such as
                // maxlength=0 and size=1; random children stand between the select and the submit
                // button.
                Written form = {"<form method=post action=" + Quote("/q") + ">",
                                "\n<FORM method=post action=\"/q\">"};
                form += {"<input name=" + Quote("n") + " size=" + Quote("12") + ">",
                         "\n<INPUT size=12 maxlength=0 name=\"n\">"};
                form +=
                    {"<select name=s><option value=1>One<option selected> Two </option></select>",
                     "\n<SELECT size=1 name=s>\n<OPTION value=\"1\">One</OPTION>"
                     "\n<OPTION selected>Two</OPTION></SELECT>"};
                form += Children(depth + 1, context);
                form += {"<input type=submit value=" + Quote("Send") + "></form>",
                         "\n<INPUT type=Submit value=\"Send\"></FORM>"};
                return form;
            }
            case 9:
                // A line break is written without a leading new line.
                return {"<br>", "<BR>"};
            case 10:
                // The decoder adds align=center and size=2 and writes a closing text after HR.
                return {"<hr width=" + Quote("120") + " noshade>",
                        "\n<HR  noshade align=center size=2 width=120></HR>"};
            case 11:
                // A paragraph has no end tag in either text.
                return {"<p align=" + Quote("center") + ">", "\n<P align=center>"};
            case 12:
                return {"<img src=" + Quote("a.gif") + " alt=" + Quote("A") + ">",
                        "\n<IMG src=\"a.gif\" alt=\"A\">"};
            case 13:
                return {"<font color=" + Quote("#00ff00") + ">", "\n<FONT color=#00ff00>"};
            case 14:
                // The comment and the unknown tag vanish from the output.
                return {"<!-- note --><unknown>", ""};
            case 15:
                // Text areas keep their white space.
                return {"<textarea name=t>\nhello  Palm &amp; &lt;x&gt;</textarea>",
                        "\n<TEXTAREA rows=0 cols=0 name=t value=\"hello  Palm &amp; <x>\">"
                        "</TEXTAREA>"};
            default:
                return Container("dl", "DL", depth, context);
        }
    }

    std::mt19937 random_;
};

// 400 seeds, each one page; the seed and source HTML are printed on failure so the page can be
// rebuilt.
TEST(PageEncoderRandom, TreesDecodeToTheExpectedHtml) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        TreeGenerator generator(seed);
        const Written page = generator.Page();
        // No resolver is given, so every link and image value stays as written.
        const EncodedPage encoded = EncodePage(page.html);
        ASSERT_EQ(Decode(encoded), page.expected) << "seed " << seed << "\n" << page.html;
        // The decoder's own output is a page that encodes to the same codes.
        ASSERT_EQ(EncodePage(page.expected).payload, encoded.payload) << "seed " << seed;
    }
}

// Any order of tags and text: start and end tags of every family, unknown
// tags, stray end tags, references and white space.
std::string Soup(std::mt19937& random) {
    // The pieces include unknown input types, stray and mismatched end tags, bare less-than signs,
    // control bytes and high bytes; no expected text exists for them.
    static const char* kPieces[] = {
        "<b>",
        "</b>",
        "<i>",
        "</i>",
        "<u>",
        "</strong>",
        "<h2>",
        "</h3>",
        "<a href=x>",
        "</a>",
        "<a name=n>",
        "<a href=#m title=t button>",
        "<ol type=a start=2>",
        "</ol>",
        "<ul>",
        "<li>",
        "<li value=3>",
        "<dl>",
        "<dt>",
        "<dd>",
        "</dl>",
        "<table width=5 border>",
        "<tr valign=top>",
        "<td rowspan=2>",
        "<th>",
        "</td>",
        "</tr>",
        "</table>",
        "<caption>",
        "</caption>",
        "<form action=f>",
        "</form>",
        "<input type=radio name=r checked>",
        "<input type=checkbox>",
        "<input type=reset value=R>",
        "<input type=hidden name=h value=1>",
        "<input type=password>",
        "<input type=datepicker name=d>",
        "<textarea>x  y</textarea>",
        "<select size=2>",
        "<option>o",
        "<option value=v>w",
        "</select>",
        "<img src=i.gif align=middle>",
        "<hr size=1 width=300>",
        "<br clear=all>",
        "<br>",
        "<p>",
        "</p>",
        "<plaintext>",
        "</plaintext>",
        "<blockquote>",
        "</blockquote>",
        "<sub>",
        "<sup>",
        "</sup>",
        "<s>",
        "<font size=2 color=blue>",
        "</font>",
        "<body bgcolor=#123456>",
        "<pre>",
        "</pre>",
        "<meta name=HistoryListText content=h>",
        "<title>T</title>",
        "text",
        "More Text ",
        " ",
        "\n\n",
        "&amp;",
        "&lt;",
        "&nbsp;",
        "&#233;",
        "x < y",
        "\t",
        "\x01",
        "\x7F\x80\x81",
    };
    std::string page;
    // Zero to 60 pieces, so the empty page is among the cases.
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < count; ++i) {
        page += kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(random)];
    }
    return page;
}

TEST(PageEncoderRandom, AnyPageEncodesToAFixedPoint) {
    // A fixed seed makes every page reproducible from its index.
    std::mt19937 random(20260101);
    for (int i = 0; i < 500; ++i) {
        const std::string page = Soup(random);
        // The decoder's output is itself HTML, so it can be encoded again.
        const std::string once = Decode(EncodePage(page));
        const std::string twice = Decode(EncodePage(once));
        // On failure the original soup is printed, since once and twice can be rebuilt from it.
        ASSERT_EQ(twice, once) << page;
    }
}

}  // namespace
}  // namespace orvella
