#include "link_rewrite.h"

#include <array>

#include "base/ascii.h"

namespace orvella::pqa {
namespace {

std::string RewriteValue(std::string_view value, const ReferenceTarget& target) {
    const std::string_view trimmed = TrimAsciiSpace(value);
    if (trimmed.empty() || std::string_view("/\\#?.").find(trimmed[0]) != std::string_view::npos ||
        SchemeLength(trimmed) != 0) {
        return std::string(value);
    }
    const size_t hash = trimmed.find('#');
    const std::string_view fragment = hash == std::string_view::npos ? "" : trimmed.substr(hash);
    const std::optional<std::string> file = target(trimmed.substr(0, hash));
    return file ? *file + std::string(fragment) : std::string(value);
}

// Elements whose content a browser reads as text up to their end tag.
bool IsRawTextElement(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kNames = {
        "title", "textarea", "script", "style", "xmp", "iframe", "noembed", "noframes", "noscript",
    };
    for (std::string_view raw : kNames) {
        if (name == raw) {
            return true;
        }
    }
    return false;
}

// Where the end tag of raw-text element `name` starts, at or after `from`.
size_t FindEndTag(std::string_view html, size_t from, std::string_view name) {
    for (size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        const size_t after = at + 2 + name.size();
        if (StartsWithIgnoringCase(html.substr(at + 2), name) &&
            (after == html.size() || IsAsciiSpace(html[after]) || html[after] == '/' ||
             html[after] == '>')) {
            return at;
        }
    }
    return html.size();
}

class Rewriter {
  public:
    Rewriter(std::string_view html, const ReferenceTarget& target) : html_(html), target_(target) {
        out_.reserve(html.size() + html.size() / 8);
    }

    std::string Run() {
        while (at_ < html_.size()) {
            const size_t lt = html_.find('<', at_);
            if (lt == std::string_view::npos) {
                CopyTo(html_.size());
                break;
            }
            CopyTo(lt);
            if (html_.substr(at_).starts_with("<!--")) {
                const size_t end = html_.find("-->", at_ + 4);
                CopyTo(end == std::string_view::npos ? html_.size() : end + 3);
            } else if (at_ + 1 < html_.size() && IsAsciiAlpha(html_[at_ + 1])) {
                StartTag();
            } else {
                CopyTo(at_ + 1);
            }
        }
        return std::move(out_);
    }

  private:
    void CopyTo(size_t end) {
        out_.append(html_.substr(at_, end - at_));
        at_ = end;
    }

    size_t SkipWhile(size_t i, bool (*test)(char)) const {
        while (i < html_.size() && test(html_[i])) {
            ++i;
        }
        return i;
    }

    void StartTag() {
        const size_t nameStart = at_ + 1;
        const size_t nameEnd =
            SkipWhile(nameStart, [](char c) { return !IsAsciiSpace(c) && c != '/' && c != '>'; });
        const std::string name = AsciiLower(html_.substr(nameStart, nameEnd - nameStart));
        CopyTo(nameEnd);
        while (at_ < html_.size()) {
            const char c = html_[at_];
            if (c == '>') {
                CopyTo(at_ + 1);
                AfterStartTag(name);
                return;
            }
            if (IsAsciiSpace(c) || c == '/') {
                CopyTo(at_ + 1);
                continue;
            }
            Attribute();
        }
    }

    void Attribute() {
        // The first character belongs to the name even when it is "=".
        const size_t nameEnd = SkipWhile(
            at_ + 1, [](char c) { return !IsAsciiSpace(c) && c != '/' && c != '>' && c != '='; });
        const std::string name = AsciiLower(html_.substr(at_, nameEnd - at_));
        CopyTo(nameEnd);
        const size_t equals = SkipWhile(at_, IsAsciiSpace);
        if (equals >= html_.size() || html_[equals] != '=') {
            return;  // no value
        }
        CopyTo(SkipWhile(equals + 1, IsAsciiSpace));
        if (at_ >= html_.size()) {
            return;
        }
        const char quote = html_[at_];
        const bool quoted = quote == '"' || quote == '\'';
        size_t valueStart = at_;
        size_t valueEnd;
        if (quoted) {
            valueStart = at_ + 1;
            valueEnd = html_.find(quote, valueStart);
            if (valueEnd == std::string_view::npos) {
                // An unclosed quote runs to the end of the page: no tag.
                CopyTo(html_.size());
                return;
            }
        } else {
            valueEnd = SkipWhile(at_, [](char c) { return !IsAsciiSpace(c) && c != '>'; });
        }
        const std::string_view value = html_.substr(valueStart, valueEnd - valueStart);
        if (quoted) {
            out_ += quote;
        }
        if (name == "href" || name == "src") {
            out_ += RewriteValue(value, target_);
        } else {
            out_ += value;
        }
        if (quoted) {
            out_ += quote;
        }
        at_ = quoted ? valueEnd + 1 : valueEnd;
    }

    void AfterStartTag(std::string_view name) {
        if (name == "plaintext") {
            CopyTo(html_.size());
        } else if (IsRawTextElement(name)) {
            CopyTo(FindEndTag(html_, at_, name));
        }
    }

    std::string_view html_;
    const ReferenceTarget& target_;
    size_t at_ = 0;
    std::string out_;
};

}  // namespace

std::string SpacesFromEscapes(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == "%20") {
            out += ' ';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string RewriteRecordReferences(std::string_view html, const ReferenceTarget& target) {
    return Rewriter(html, target).Run();
}

std::string DeclareCharset(std::string_view html) {
    constexpr std::string_view kMeta = "<meta charset=\"windows-1252\">";
    constexpr std::string_view kLead = "<html>";
    const size_t at = StartsWithIgnoringCase(html, kLead) ? kLead.size() : 0;
    std::string out(html.substr(0, at));
    out.append(kMeta).append(html.substr(at));
    return out;
}

}  // namespace orvella::pqa
