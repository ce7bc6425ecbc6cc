#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/pqa_reader.h"
#include "store/store_test_support.h"

namespace orvella {
namespace {

using testing::TestStore;

constexpr char kHead[] =
    "<Title>Tessaly</Title><table cellpadding=0 cellspacing=4 border=0 width=100%>";

std::string Page(TestStore& store, PqaReader::Layout layout) {
    PqaReader reader;
    EXPECT_TRUE(reader.ReInit(store.Dir()));
    ByteBuffer out;
    reader.GenerateListPage(layout, out);
    return std::string(out.Text());
}

TEST(ListPage, AnEmptyStoreGivesAnEmptyTable) {
    TestStore store;
    for (const auto layout : {PqaReader::Layout::Icons, PqaReader::Layout::List}) {
        EXPECT_EQ(Page(store, layout), std::string(kHead) + "</table>");
    }
}

TEST(ListPage, WritesEachLayoutsCellsWithTheEntryNumber) {
    TestStore store;
    store.Add("a.pqa", "Ay");
    store.Add("b b.pqa", "Bee");  // the space stays inside the link
    EXPECT_EQ(Page(store, PqaReader::Layout::Icons),
              std::string(kHead) +
                  "<tr><td width='33%' align=center><a href='/a.pqa/'><img src=/0/bigIcon "
                  "width=58 height=40 border=0><br>Ay</A></td>"
                  "<td width='33%' align=center><a href='/b b.pqa/'><img src=/1/bigIcon "
                  "width=58 height=40 border=0><br>Bee</A></td></table>");
    EXPECT_EQ(Page(store, PqaReader::Layout::List),
              std::string(kHead) +
                  "<tr><td width='50%'><a href='/a.pqa/'><img "
                  "style='vertical-align:middle;margin-right:1px' src=/0/bigIcon "
                  "border=0>Ay</A></td>"
                  "<td width='50%'><a href='/b b.pqa/'><img "
                  "style='vertical-align:middle;margin-right:1px' src=/1/bigIcon "
                  "border=0>Bee</A></td></table>");
}

TEST(ListPage, OpensARowBeforeEveryFullSetOfColumns) {
    struct Case {
        PqaReader::Layout layout;
        int apps;
        std::vector<size_t> rowStarts;  // cells preceded by "<tr>"
    };
    const Case cases[] = {
        {PqaReader::Layout::Icons, 4, {0, 3}},
        {PqaReader::Layout::Icons, 7, {0, 3, 6}},
        {PqaReader::Layout::List, 3, {0, 2}},
        {PqaReader::Layout::List, 4, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apps);
        TestStore store;
        for (int i = 0; i < c.apps; ++i) {
            store.Add(std::string(1, static_cast<char>('a' + i)) + ".pqa");
        }
        const std::string page = Page(store, c.layout);
        std::vector<size_t> rowStarts;
        size_t cell = 0;
        for (size_t at = page.find("<td"); at != std::string::npos;
             at = page.find("<td", at + 1), ++cell) {
            if (page.compare(at - 4, 4, "<tr>") == 0) {
                rowStarts.push_back(cell);
            }
        }
        EXPECT_EQ(cell, static_cast<size_t>(c.apps));
        EXPECT_EQ(rowStarts, c.rowStarts);
        EXPECT_EQ(page.find("</tr>"), std::string::npos);
    }
}

TEST(ListPage, ShortensLongTitlesAndEscapesNamesAndTitles) {
    struct Case {
        const char* fileName;
        const char* title;
        const char* link;   // between href='/ and /'
        const char* shown;  // after the image
    };
    const Case cases[] = {
        {"a.pqa", "Twelve bytes", "a.pqa", "Twelve bytes"},
        {"a.pqa", "Thirteen byte", "a.pqa", "Thirteen ..."},
        {"a.pqa", "", "a.pqa", ""},
        // Shortened first, so that no entity is cut in half.
        {"a.pqa", "a<b>&\"'", "a.pqa", "a&lt;b&gt;&amp;&quot;&#39;"},
        {"a&b.pqa", "x", "a&amp;b.pqa", "x"},
        {"it's.pqa", "x", "it&#39;s.pqa", "x"},
        {"a.pqa", "12345678&<more", "a.pqa", "12345678&amp;..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TestStore store;
        store.Add(c.fileName, c.title);
        const std::string page = Page(store, PqaReader::Layout::List);
        EXPECT_NE(page.find(std::string("href='/") + c.link + "/'"), std::string::npos) << page;
        EXPECT_NE(page.find(std::string("border=0>") + c.shown + "</A>"), std::string::npos)
            << page;
    }
}

}  // namespace
}  // namespace orvella
