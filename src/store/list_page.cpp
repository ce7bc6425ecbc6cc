// The application list page: every installed application with its big icon
// and its title, each a link to the application's first page.
#include <string>
#include <string_view>

#include "base/html_escape.h"
#include "store/pqa_reader.h"

namespace orvella {
namespace {

struct LayoutTemplate {
    uint32_t columns;
    std::string_view cellOpening;  // before the name
    std::string_view beforeIndex;  // after the name
    std::string_view beforeTitle;  // after the index
};

constexpr LayoutTemplate kIconLayout = {
    3,
    "<td width='33%' align=center><a href='/",
    "/'><img src=/",
    "/bigIcon width=58 height=40 border=0><br>",
};
constexpr LayoutTemplate kListLayout = {
    2,
    "<td width='50%'><a href='/",
    "/'><img style='vertical-align:middle;margin-right:1px' src=/",
    "/bigIcon border=0>",
};

// Titles longer than this are shown as their first kTitleKept bytes and "...".
constexpr size_t kTitleShown = 12;
constexpr size_t kTitleKept = 9;

// Names and titles come from files anyone can write; escaped, they can
// neither close the attribute they sit in nor open an element.
void AppendEscaped(ByteBuffer& out, std::string_view text) {
    for (const char c : text) {
        if (const char* reference =
                HtmlReference(static_cast<unsigned char>(c), HtmlPlace::AnyQuoted)) {
            out.Append(reference);
        } else {
            out.AppendByte(static_cast<uint8_t>(c));
        }
    }
}

}  // namespace

void PqaReader::GenerateListPage(Layout layout, ByteBuffer& out) {
    const LayoutTemplate& cell = layout == Layout::List ? kListLayout : kIconLayout;
    const uint32_t count = ReadCount();
    out.Append("<Title>Tessaly</Title>");
    out.Append("<table cellpadding=0 cellspacing=4 border=0 width=100%>");
    std::string name;
    std::string title;
    for (uint32_t i = 0; i < count; ++i) {
        ReadNameAndTitle(i, name, title);
        // Shortened before escaping, so that an entity is never cut.
        if (title.size() > kTitleShown) {
            title.resize(kTitleKept);
            title += "...";
        }
        // Rows are opened and never closed; the table's end closes them.
        if (i % cell.columns == 0) {
            out.Append("<tr>");
        }
        out.Append(cell.cellOpening);
        AppendEscaped(out, name);
        out.Append(cell.beforeIndex);
        out.Append(std::to_string(i));
        out.Append(cell.beforeTitle);
        AppendEscaped(out, title);
        out.Append("</A></td>");
    }
    out.Append("</table>");
}

}  // namespace orvella
