// Rewrites arbitrary pages as the view shows them (and `pqa serve --rewrite`
// prints them), then resolves the links of the result as following one
// does. The input is the page, then optionally a zero byte and the page's
// own address in UTF-8; without one the page is a record of a local
// application, so real pages serve as seeds as they are.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "address/page_rewriter.h"
#include "base/ascii.h"
#include "base/text_conversion.h"

namespace {

using orvella::WideString;
using orvella::WideStringView;

constexpr char16_t kLocalPage[] = u"http://orvella/Sampler.pqa/1";
// Enough links to reach every kind of address a page holds; resolving all
// of a large page's would only slow the run.
constexpr size_t kMaxLinks = 16;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Each picker link the rewriter writes must close where it put the quote:
// a name or value that ended it early would let page text into the markup.
void CheckPickerLinks(WideStringView page, WideStringView link, WideStringView end) {
    for (size_t at = page.find(link); at != WideStringView::npos; at = page.find(link, at + 1)) {
        const size_t quote = page.find(u'\'', at + link.size());
        Check(quote != WideStringView::npos && page.substr(quote).starts_with(end));
    }
}

void CheckResolved(WideStringView base, WideStringView url) {
    WideString result;
    const bool resolved = orvella::ResolveUrl(base, url, result);
    Check(resolved == !result.empty());
    if (url.find(u"://") != WideStringView::npos) {
        Check(result == url);
    } else if (resolved) {
        // Whatever is combined comes out absolute.
        Check(orvella::SchemeLength(orvella::WideToUtf8(result)) > 0);
    }
}

// Resolves the values of the first href attributes of `page`.
void ResolveLinks(WideStringView base, WideStringView page) {
    WideString lower(page);
    for (char16_t& c : lower) {
        c = orvella::AsciiLower(c);
    }
    size_t at = lower.find(u"href=");
    for (size_t links = 0; at != WideString::npos && links < kMaxLinks; ++links) {
        size_t start = at + 5;
        size_t end;
        if (start < page.size() && (page[start] == u'\'' || page[start] == u'"')) {
            end = page.find(page[start], start + 1);
            ++start;
        } else {
            end = page.find_first_of(u" >", start);
        }
        end = end == WideStringView::npos ? page.size() : end;
        CheckResolved(base, page.substr(start, end - start));
        at = lower.find(u"href=", end);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string text(input.substr(0, zero));
    const WideString base = zero == std::string_view::npos
                                ? WideString(kLocalPage)
                                : orvella::Utf8ToWide(input.substr(zero + 1));

    // Ninth of March 2024, 9:30, as the default of empty pickers.
    std::tm now{};
    now.tm_year = 124;
    now.tm_mon = 2;
    now.tm_mday = 9;
    now.tm_hour = 9;
    now.tm_min = 30;

    // The rewriting appends to what the page holds.
    const WideString before = u"<p>before</p>";
    WideString page = before;
    orvella::RewritePage(text.c_str(), now, page);
    Check(page.starts_with(before));
    const WideStringView rewritten = WideStringView(page).substr(before.size());

    // Only INPUT tags change: text before the first tag is kept, and a page
    // without INPUT comes out as it went in.
    const WideString wide = orvella::AnsiToWide(text);
    Check(rewritten.starts_with(WideStringView(wide).substr(0, text.find('<'))));
    if (orvella::FindIgnoringCase(text, "input") == std::string_view::npos) {
        Check(rewritten == wide);
    }
    if (text.find("picker#") == std::string::npos) {
        CheckPickerLinks(rewritten, u"<a href='/datepicker#",
                         u"'><img src='file:///local/calendar.bmp'></a>");
        CheckPickerLinks(rewritten, u"<a href='/timepicker#",
                         u"'><img src='file:///local/time.bmp'></a>");
    }

    ResolveLinks(base, rewritten);
    return 0;
}
