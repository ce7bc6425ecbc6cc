#include "encode/html_reader.h"

#include <cctype>
#include <unordered_set>

#include "base/ascii.h"
#include "encode/html_entities.h"

namespace orvella {
namespace {

// Reads one character reference at `text[i]` == '&'. On success appends its
// byte and returns the index after it; else returns i.
size_t ReadReference(std::string_view text, size_t i, std::string& out) {
    size_t k = i + 1;
    if (k < text.size() && text[k] == '#') {
        ++k;
        const bool hex = k < text.size() && (text[k] == 'x' || text[k] == 'X');
        if (hex) {
            ++k;
        }
        const size_t digitsStart = k;
        uint32_t value = 0;
        while (k < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[k])) != 0
                                       : (text[k] >= '0' && text[k] <= '9'))) {
            const char c = AsciiLower(text[k]);
            const uint32_t digit =
                c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'a' + 10);
            // Anything beyond the code points names nothing the code page has.
            value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
            ++k;
        }
        if (k == digitsStart) {
            return i;
        }
        if (k < text.size() && text[k] == ';') {
            ++k;
        }
        out += static_cast<char>(ReferenceToAnsi(value));
        return k;
    }
    while (k < text.size() && IsAsciiAlnum(text[k])) {
        ++k;
    }
    const auto codePoint = LookUpEntity(text.substr(i + 1, k - i - 1));
    if (!codePoint) {
        return i;
    }
    if (k < text.size() && text[k] == ';') {
        ++k;
    } else if (k < text.size() && text[k] == '=') {
        // "&copy=" inside a query string is text, as browsers read it.
        return i;
    }
    out += static_cast<char>(ReferenceToAnsi(*codePoint));
    return k;
}

class Reader {
  public:
    explicit Reader(std::string_view html) : html_(html) {}

    std::vector<HtmlToken> Read() {
        while (pos_ < html_.size()) {
            if (html_[pos_] == '<' && ReadMarkup()) {
                continue;
            }
            text_ += html_[pos_++];
        }
        FlushText();
        return std::move(tokens_);
    }

  private:
    // Reads the markup at '<'; false if it starts none, so the '<' is text.
    bool ReadMarkup() {
        const std::string_view rest = html_.substr(pos_);
        if (rest.starts_with("<!--")) {
            const size_t end = html_.find("-->", pos_ + 4);
            FlushText();
            pos_ = end == std::string_view::npos ? html_.size() : end + 3;
            return true;
        }
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            // <!DOCTYPE ...> and the like.
            const size_t end = html_.find('>', pos_);
            FlushText();
            pos_ = end == std::string_view::npos ? html_.size() : end + 1;
            return true;
        }
        const bool endTag = rest.size() > 1 && rest[1] == '/';
        size_t i = pos_ + (endTag ? 2 : 1);
        if (i >= html_.size() || !IsAsciiAlpha(html_[i])) {
            return false;
        }
        HtmlToken tag;
        tag.kind = endTag ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
        while (i < html_.size() && !IsAsciiSpace(html_[i]) && html_[i] != '/' && html_[i] != '>') {
            tag.name += AsciiLower(html_[i++]);
        }
        if (!ReadAttributes(i, tag)) {
            // Cut off by the end of the page: left out, like browsers do.
            FlushText();
            pos_ = html_.size();
            return true;
        }
        FlushText();
        if (endTag) {
            tag.attributes.clear();
        }
        pos_ = i;
        if (!endTag) {
            ReadContent(tag);
        }
        tokens_.push_back(std::move(tag));
        return true;
    }

    // Reads attributes from `i` up to and past the closing '>'; false if the
    // page ends first.
    bool ReadAttributes(size_t& i, HtmlToken& tag) {
        // The names kept so far: a tag may hold very many attributes, and a
        // scan of those already kept for each new one would take quadratic
        // time.
        std::unordered_set<std::string> seen;
        for (;;) {
            while (i < html_.size() && (IsAsciiSpace(html_[i]) || html_[i] == '/')) {
                ++i;
            }
            if (i >= html_.size()) {
                return false;
            }
            if (html_[i] == '>') {
                ++i;
                return true;
            }
            HtmlAttribute attribute;
            do {
                attribute.name += AsciiLower(html_[i++]);
            } while (i < html_.size() && !IsAsciiSpace(html_[i]) && html_[i] != '/' &&
                     html_[i] != '>' && html_[i] != '=');
            size_t k = i;
            while (k < html_.size() && IsAsciiSpace(html_[k])) {
                ++k;
            }
            if (k < html_.size() && html_[k] == '=') {
                ++k;
                while (k < html_.size() && IsAsciiSpace(html_[k])) {
                    ++k;
                }
                if (k >= html_.size()) {
                    return false;
                }
                std::string_view raw;
                if (html_[k] == '"' || html_[k] == '\'') {
                    const size_t close = html_.find(html_[k], k + 1);
                    if (close == std::string_view::npos) {
                        return false;
                    }
                    raw = html_.substr(k + 1, close - k - 1);
                    k = close + 1;
                } else {
                    const size_t begin = k;
                    while (k < html_.size() && !IsAsciiSpace(html_[k]) && html_[k] != '>') {
                        ++k;
                    }
                    raw = html_.substr(begin, k - begin);
                }
                attribute.value = ReplaceReferences(Normalise(raw));
                i = k;
            }
            // The first of two attributes of one name counts.
            if (seen.insert(attribute.name).second) {
                tag.attributes.push_back(std::move(attribute));
            }
        }
    }

    // The content of elements whose content is no markup.
    void ReadContent(HtmlToken& tag) {
        const bool skipped = tag.name == "script" || tag.name == "style";
        const bool kept = tag.name == "title" || tag.name == "textarea";
        if (!skipped && !kept) {
            return;
        }
        const std::string closing = "</" + tag.name;
        size_t end = pos_;
        // The end tag is "</name" followed by a space, '/' or '>'.
        for (;;) {
            end = FindIgnoringCase(html_, closing, end);
            if (end == std::string_view::npos) {
                break;
            }
            const size_t after = end + closing.size();
            if (after >= html_.size() || IsAsciiSpace(html_[after]) || html_[after] == '/' ||
                html_[after] == '>') {
                break;
            }
            end = after;
        }
        const size_t contentEnd = end == std::string_view::npos ? html_.size() : end;
        if (kept) {
            tag.text = ReplaceReferences(Normalise(html_.substr(pos_, contentEnd - pos_)));
        }
        if (end == std::string_view::npos) {
            pos_ = html_.size();
            return;
        }
        const size_t close = html_.find('>', end);
        pos_ = close == std::string_view::npos ? html_.size() : close + 1;
    }

    void FlushText() {
        if (text_.empty()) {
            return;
        }
        HtmlToken token;
        token.text = ReplaceReferences(Normalise(text_));
        text_.clear();
        tokens_.push_back(std::move(token));
    }

    // Line ends become LF, and a byte 0 a '?'.
    static std::string Normalise(std::string_view raw) {
        std::string text;
        text.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r') {
                text += '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                    ++i;
                }
            } else {
                text += raw[i] == '\0' ? '?' : raw[i];
            }
        }
        return text;
    }

    std::string_view html_;
    size_t pos_ = 0;
    std::string text_;
    std::vector<HtmlToken> tokens_;
};

}  // namespace

const std::string* HtmlToken::Attribute(std::string_view attributeName) const {
    for (const HtmlAttribute& attribute : attributes) {
        if (attribute.name == attributeName) {
            return &attribute.value;
        }
    }
    return nullptr;
}

std::vector<HtmlToken> ReadHtml(std::string_view html) {
    return Reader(html).Read();
}

std::string ReplaceReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            const size_t next = ReadReference(text, i, out);
            if (next != i) {
                i = next;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace orvella
