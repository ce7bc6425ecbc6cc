// Turns HTML into a compressed page. The tokens of the tolerant reader drive
// a model of the decoder's stack of closing texts: every container the
// encoder opens is one entry, so each end tag becomes exactly the
// end-of-element codes that write its closing text and those of the elements
// opened inside it.

#include "encode/page_encoder.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/byte_buffer.h"
#include "decode/page_decoder.h"
#include "encode/internal/attribute_values.h"
#include "encode/internal/page_encoder.h"

namespace orvella::page_encoding {
namespace {

// The decoder's stack holds the title's closing text besides ours.
constexpr size_t kMaxOpen = PageDecoder::kMaxPendingClosers - 1;

// The decoder escapes nothing, so a page that meant "&lt;" as a character
// must keep the reference where the character would be read as markup; the
// viewer then reads the same character the page's author wrote.
std::string Escape(std::string_view text, HtmlPlace place) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (const char* reference = HtmlReference(static_cast<unsigned char>(c), place)) {
            out += reference;
        } else {
            out += c;
        }
    }
    return out;
}

// The name under which an end tag finds what its start tag opened.
std::string_view OpenName(std::string_view tag) {
    if (tag == "strong") {
        return "b";
    }
    if (tag == "em") {
        return "i";
    }
    if (tag == "strike") {
        return "s";
    }
    return tag;
}

}  // namespace

const PageEncoder::TagHandler PageEncoder::kHandlers[] = {
    {"a", &PageEncoder::Anchor},
    {"b", &PageEncoder::Bold},
    {"blockquote", &PageEncoder::BlockQuote},
    {"body", &PageEncoder::Body},
    {"br", &PageEncoder::Break},
    {"caption", &PageEncoder::Caption},
    {"dd", &PageEncoder::DefinitionData},
    {"dl", &PageEncoder::DefinitionList},
    {"dt", &PageEncoder::DefinitionTerm},
    {"em", &PageEncoder::Italic},
    {"font", &PageEncoder::Font},
    {"form", &PageEncoder::Form},
    {"h1", &PageEncoder::Heading},
    {"h2", &PageEncoder::Heading},
    {"h3", &PageEncoder::Heading},
    {"h4", &PageEncoder::Heading},
    {"h5", &PageEncoder::Heading},
    {"h6", &PageEncoder::Heading},
    {"head", &PageEncoder::Ignore},
    {"hr", &PageEncoder::Rule},
    {"html", &PageEncoder::Ignore},
    {"i", &PageEncoder::Italic},
    {"img", &PageEncoder::Image},
    {"input", &PageEncoder::Input},
    {"li", &PageEncoder::ListItem},
    {"meta", &PageEncoder::Meta},
    {"ol", &PageEncoder::OrderedList},
    {"option", &PageEncoder::Option},
    {"p", &PageEncoder::Paragraph},
    {"plaintext", &PageEncoder::PlainText},
    {"s", &PageEncoder::Strike},
    {"select", &PageEncoder::Select},
    {"strike", &PageEncoder::Strike},
    {"strong", &PageEncoder::Bold},
    {"sub", &PageEncoder::Subscript},
    {"sup", &PageEncoder::Superscript},
    {"table", &PageEncoder::Table},
    {"td", &PageEncoder::DataCell},
    {"textarea", &PageEncoder::TextArea},
    {"th", &PageEncoder::HeaderCell},
    {"title", &PageEncoder::Ignore},  // the first one is the page's title
    {"tr", &PageEncoder::TableRow},
    {"u", &PageEncoder::Underline},
    {"ul", &PageEncoder::UnorderedList},
};

EncodedPage PageEncoder::Encode(std::string_view html) {
    const std::vector<HtmlToken> tokens = ReadHtml(html);
    std::string title;
    for (const HtmlToken& token : tokens) {
        if (token.kind == HtmlToken::Kind::StartTag && token.name == "title") {
            title = Collapse(token.text);
            break;
        }
    }
    for (const HtmlToken& token : tokens) {
        if (option_ && token.kind != HtmlToken::Kind::Text) {
            // An option's text ends at the next tag, whatever it is.
            FinishOption();
        }
        switch (token.kind) {
            case HtmlToken::Kind::Text:
                if (option_) {
                    option_->text += token.text;
                } else {
                    AddText(token.text);
                }
                break;
            case HtmlToken::Kind::StartTag:
                StartTag(token);
                break;
            case HtmlToken::Kind::EndTag:
                EndTag(token);
                break;
        }
    }
    FinishOption();
    FlushText();
    // Nothing stays open: the decoder's stack outlives the page, and a later
    // page would write what this one left.
    CloseTo(0);
    body_.Element(ElementCode::EndOfPage);

    PageBitWriter page;
    page.Text(Escape(title, HtmlPlace::Text));
    page.EndOfElement();
    page.Append(body_);

    EncodedPage encoded;
    encoded.payload = page.TakeBytes();
    PageDecoder decoder;
    ByteBuffer out;
    decoder.DecodePage(encoded.payload, out);
    encoded.decodedSize = out.Length();
    encoded.warnings = std::move(warnings_);
    encoded.title = std::move(title);
    return encoded;
}

void PageEncoder::StartTag(const HtmlToken& tag) {
    const auto* end = std::end(kHandlers);
    const auto* found = std::find_if(std::begin(kHandlers), end,
                                     [&](const TagHandler& h) { return h.tag == tag.name; });
    if (found == end) {
        Drop(tag.name);
        return;
    }
    (this->*found->handler)(tag);
}

void PageEncoder::EndTag(const HtmlToken& tag) {
    const std::string_view name = OpenName(tag.name);
    for (size_t i = open_.size(); i-- > 0;) {
        // Any heading's end tag ends the open heading, as in browsers.
        if (open_[i] == name || (IsHeading(open_[i]) && IsHeading(name))) {
            CloseTo(i);
            return;
        }
    }
    // An end tag that matches nothing open, or closes an element that has no
    // closing text (<p>, <li>, <font>), writes nothing.
}

void PageEncoder::AddText(std::string_view text) {
    for (char c : text) {
        if (plainText_ > 0) {
            text_ += Escape(std::string_view(&c, 1), HtmlPlace::Text);
            started_ = true;
            continue;
        }
        if (IsAsciiSpace(c)) {
            pendingSpace_ = true;
            continue;
        }
        if (pendingSpace_ && started_) {
            text_ += ' ';
        }
        pendingSpace_ = false;
        text_ += Escape(std::string_view(&c, 1), HtmlPlace::Text);
        started_ = true;
    }
}

void PageEncoder::FlushText() {
    if (!text_.empty()) {
        body_.Text(text_);
        text_.clear();
    }
}

// The decoder starts every element on a new line, so white space just
// before an element adds nothing a browser would show: it is dropped, which
// also makes the decoder's own output encode to the same codes again. Inside
// <plaintext> the one line break the decoder adds is taken back.
void PageEncoder::BeginElement(ElementCode code) {
    if (plainText_ > 0 && !text_.empty() && text_.back() == '\n') {
        text_.pop_back();
    }
    pendingSpace_ = false;
    FlushText();
    body_.Element(code);
    started_ = true;
}

void PageEncoder::LineBreak() {
    FlushText();
    body_.Code(TextCode::LineBreak);
    started_ = true;
}

void PageEncoder::PutString(std::string_view value, HtmlPlace place, std::string_view what) {
    std::string text = Escape(value, place);
    if (text.size() > PageDecoder::kMaxString) {
        // Cut before a reference that would lose its end.
        size_t cut = PageDecoder::kMaxString;
        const size_t amp = text.rfind('&', cut - 1);
        if (amp != std::string::npos && text.find(';', amp) >= cut) {
            cut = amp;
        }
        text.resize(cut);
        Warn("cut " + std::string(what) + " to " + std::to_string(cut) + " characters");
    }
    body_.String(text);
}

bool PageEncoder::CanOpen(const HtmlToken& tag) {
    if (open_.size() < kMaxOpen) {
        return true;
    }
    Warn("dropped tag <" + tag.name + ">: too deeply nested");
    return false;
}

void PageEncoder::Push(std::string_view name) {
    open_.push_back(name);
    if (name == "plaintext") {
        ++plainText_;
    }
}

void PageEncoder::CloseTo(size_t depth) {
    if (open_.size() <= depth) {
        return;
    }
    FlushText();
    while (open_.size() > depth) {
        body_.EndOfElement();
        if (open_.back() == "plaintext") {
            --plainText_;
        }
        open_.pop_back();
    }
}

void PageEncoder::CloseImplied(std::initializer_list<std::string_view> targets,
                               std::initializer_list<std::string_view> barriers) {
    for (size_t i = open_.size(); i-- > 0;) {
        if (std::find(targets.begin(), targets.end(), open_[i]) != targets.end()) {
            CloseTo(i);
            return;
        }
        if (std::find(barriers.begin(), barriers.end(), open_[i]) != barriers.end()) {
            return;
        }
    }
}

void PageEncoder::Drop(std::string_view what) {
    if (dropped_.insert(std::string(what)).second) {
        Warn("dropped tag <" + std::string(what) + ">");
    }
}

void PageEncoder::Container(const HtmlToken& tag, ElementCode code, std::string_view name) {
    if (!CanOpen(tag)) {
        return;
    }
    BeginElement(code);
    Push(name);
}

}  // namespace orvella::page_encoding

namespace orvella {

EncodedPage EncodePage(std::string_view html, const ReferenceResolver& resolve) {
    return page_encoding::PageEncoder(resolve).Encode(html);
}

}  // namespace orvella
