#include "address/page_rewriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "address/token_scanner.h"
#include "base/html_escape.h"
#include "platform/url_cracker.h"

namespace orvella {

namespace {

// The longest picker replacement written; a longer one (from a hostile or
// absurd field name or value) leaves the tag as it was.
constexpr size_t kMaxReplacementLength = 512;

struct Attribute {
    bool found = false;
    WideString value;
    // The value inside the tag text: its first character and the one after
    // its last (the closing quote of a quoted value).
    size_t valueStart = 0;
    size_t valueEnd = 0;
    bool hasValue = false;
};

Attribute FindAttribute(const WideString& tag, WideStringView name) {
    Attribute attribute;
    TokenScanner scanner(tag.c_str(), u"< =>");
    while (const char16_t* token = scanner.Next()) {
        if (!EqualsIgnoringCase(token, name)) {
            continue;
        }
        attribute.found = true;
        if (const char16_t* value = scanner.Next()) {
            attribute.value = value;
            attribute.hasValue = true;
            attribute.valueStart = static_cast<size_t>(scanner.TokenStart() - tag.c_str());
            attribute.valueEnd = static_cast<size_t>(scanner.TokenEnd() - tag.c_str());
        }
        break;
    }
    return attribute;
}

// An optional sign and the leading digits, 0 when there are none; held far
// below the range where the scaled width could overflow.
int32_t LeadingInteger(WideStringView text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value < 100000000) {
            value = value * 10 + (text[i] - u'0');
        }
    }
    return negative ? -value : value;
}

// Widths on the handheld are for its 160-pixel screen font; two thirds of
// them suit the view's font.
int32_t ScaledWidth(int32_t width) {
    return static_cast<int32_t>(static_cast<float>(width) * 0.67f + 1.0f);
}

// Names and values come from the page; they go into generated markup, so
// nothing in them may end an attribute or start a tag. The name is written
// unquoted, which whitespace would end, so whitespace is escaped too.
void AppendEscaped(WideStringView text, WideString& out) {
    for (char16_t c : text) {
        if (const char* reference = HtmlReference(c, HtmlPlace::BareValue)) {
            out.append(reference, reference + std::char_traits<char>::length(reference));
        } else {
            out += c;
        }
    }
}

enum class Picker { Date, Time };

WideString DefaultPickerValue(Picker picker, const std::tm& now) {
    std::string text = picker == Picker::Date
                           ? std::to_string(now.tm_year + 1900) + "-" +
                                 std::to_string(now.tm_mon + 1) + "-" + std::to_string(now.tm_mday)
                           : std::to_string(now.tm_hour) + "-" + std::to_string(now.tm_min);
    return AnsiToWide(text);
}

WideString PickerReplacement(Picker picker, WideStringView name, WideStringView value) {
    WideString out = u"<input name=";
    AppendEscaped(name, out);
    out += u" size=8 type=text value='";
    AppendEscaped(value, out);
    out += picker == Picker::Date ? u"'><a href='/datepicker#" : u"'><a href='/timepicker#";
    AppendEscaped(name, out);
    out += u'#';
    AppendEscaped(value, out);
    out += picker == Picker::Date ? u"'><img src='file:///local/calendar.bmp'></a>"
                                  : u"'><img src='file:///local/time.bmp'></a>";
    return out;
}

// One pass over the page. Positions in the tag text are positions in the
// bytes too: the ANSI code page has one byte per character.
class Rewriter {
  public:
    Rewriter(std::string_view text, const std::tm& now, WideString& page)
        : text_(text), now_(now), page_(page) {}

    void Run() {
        while (true) {
            size_t open = text_.find('<', scan_);
            if (open == std::string_view::npos) {
                break;
            }
            size_t close = text_.find('>', open + 1);
            if (close == std::string_view::npos) {
                break;
            }
            WideString tag = AnsiToWide(text_.substr(open, close - open + 1));
            TokenScanner scanner(tag.c_str(), u"<> ");
            const char16_t* name = scanner.Next();
            // "<>" ends the rewriting, as a "<" without ">" does.
            if (name == nullptr) {
                break;
            }
            if (EqualsIgnoringCase(name, u"a") || EqualsIgnoringCase(name, u"form")) {
                CopyThrough(close + 1);
            } else if (EqualsIgnoringCase(name, u"input")) {
                HandleInput(tag, open, close);
            } else {
                scan_ = close + 1;
            }
        }
        Append(text_.size());
    }

  private:
    void Append(size_t end) {
        page_ += AnsiToWide(text_.substr(copy_, end - copy_));
        copy_ = end;
    }
    void CopyThrough(size_t end) {
        Append(end);
        scan_ = end;
    }

    void HandleInput(const WideString& tag, size_t open, size_t close) {
        Attribute type = FindAttribute(tag, u"type");
        if (!type.found || EqualsIgnoringCase(type.value, u"text") ||
            EqualsIgnoringCase(type.value, u"password")) {
            RewriteWidth(tag, open, close);
        } else if (EqualsIgnoringCase(type.value, u"datepicker")) {
            ReplacePicker(Picker::Date, tag, open, close);
        } else if (EqualsIgnoringCase(type.value, u"timepicker")) {
            ReplacePicker(Picker::Time, tag, open, close);
        } else {
            CopyThrough(close + 1);
        }
    }

    void RewriteWidth(const WideString& tag, size_t open, size_t close) {
        Attribute size = FindAttribute(tag, u"size");
        // "size" with nothing after it has no width to scale; it is treated
        // as missing rather than having a number glued onto the name.
        if (!size.hasValue) {
            Append(close);
            page_ += u" size=10>";
            copy_ = close + 1;
            scan_ = copy_;
            return;
        }
        Append(open + size.valueStart);
        page_ += AnsiToWide(std::to_string(ScaledWidth(LeadingInteger(size.value))));
        copy_ = open + size.valueEnd;
        scan_ = copy_;
    }

    void ReplacePicker(Picker picker, const WideString& tag, size_t open, size_t close) {
        Attribute value = FindAttribute(tag, u"value");
        WideString shown =
            !value.found || value.value == u"0" ? DefaultPickerValue(picker, now_) : value.value;
        Attribute name = FindAttribute(tag, u"name");
        if (!name.found) {
            scan_ = close + 1;
            return;
        }
        WideString replacement = PickerReplacement(picker, name.value, shown);
        if (replacement.size() > kMaxReplacementLength) {
            scan_ = close + 1;
            return;
        }
        Append(open);
        page_ += replacement;
        copy_ = close + 1;
        scan_ = copy_;
    }

    std::string_view text_;
    const std::tm& now_;
    WideString& page_;
    size_t copy_ = 0;  // everything before it is in the page
    size_t scan_ = 0;  // where the search for the next tag starts; copy_ <= scan_
};

}  // namespace

void RewritePage(const char* text, const std::tm& now, WideString& page) {
    Rewriter(text != nullptr ? std::string_view(text) : std::string_view(), now, page).Run();
}

void RewritePage(const char* text, WideString& page) {
    std::time_t seconds = std::time(nullptr);
    std::tm now{};
    localtime_r(&seconds, &now);
    RewritePage(text, now, page);
}

bool ResolveUrl(WideStringView base, WideStringView url, WideString& result) {
    if (url.find(u"://") != WideStringView::npos) {
        result.assign(url);
    } else {
        CombineUrl(base, url, result);
    }
    return !result.empty();
}

}  // namespace orvella
