// Turns HTML into a compressed page. The tokens of the tolerant reader drive
// a model of the decoder's stack of closing texts: every container the
// encoder opens is one entry, so each end tag becomes exactly the
// end-of-element codes that write its closing text and those of the elements
// opened inside it.

#include "encode/page_encoder.h"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "base/ascii.h"
#include "base/byte_buffer.h"
#include "base/html_escape.h"
#include "decode/page_decoder.h"
#include "encode/html_reader.h"
#include "encode/page_bit_writer.h"

namespace orvella {
namespace {

// The decoder's stack holds the title's closing text besides ours.
constexpr size_t kMaxOpen = PageDecoder::kMaxPendingClosers - 1;

// Runs of white space become one space, as a browser shows them; none is
// left at either end.
std::string Collapse(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : TrimAsciiSpace(text)) {
        if (IsAsciiSpace(c)) {
            space = true;
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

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

// The leading integer of an attribute value ("12px" gives 12), clamped to
// `low`..`high`. Nothing for a value without digits, and for a percentage
// where the field holds pixels.
enum class Percent : uint8_t { Refused, Ignored };
std::optional<unsigned> ParseNumber(const std::string* value, unsigned low, unsigned high,
                                    Percent percent = Percent::Ignored) {
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string_view text = TrimAsciiSpace(*value);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    size_t i = 0;
    unsigned long number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number =
            std::min<unsigned long>(number * 10 + static_cast<unsigned>(text[i] - '0'), 1ul << 20);
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    if (percent == Percent::Refused && text.substr(i).find('%') != std::string_view::npos) {
        return std::nullopt;
    }
    if (negative) {
        return low;
    }
    return static_cast<unsigned>(std::clamp<unsigned long>(number, low, high));
}

struct Colour {
    uint8_t red, green, blue;
};

// "#rrggbb", "rrggbb", "#rgb", or one of the sixteen colour names of HTML.
std::optional<Colour> ParseColour(const std::string* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    struct Named {
        std::string_view name;
        uint32_t rgb;
    };
    static constexpr Named kNames[] = {
        {"black", 0x000000},  {"silver", 0xc0c0c0}, {"gray", 0x808080},   {"white", 0xffffff},
        {"maroon", 0x800000}, {"red", 0xff0000},    {"purple", 0x800080}, {"fuchsia", 0xff00ff},
        {"green", 0x008000},  {"lime", 0x00ff00},   {"olive", 0x808000},  {"yellow", 0xffff00},
        {"navy", 0x000080},   {"blue", 0x0000ff},   {"teal", 0x008080},   {"aqua", 0x00ffff},
    };
    std::string_view text = TrimAsciiSpace(*value);
    for (const Named& named : kNames) {
        if (EqualsIgnoringCase(text, named.name)) {
            return Colour{static_cast<uint8_t>(named.rgb >> 16),
                          static_cast<uint8_t>(named.rgb >> 8), static_cast<uint8_t>(named.rgb)};
        }
    }
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    auto digit = [](char c) -> int {
        c = AsciiLower(c);
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (!std::all_of(text.begin(), text.end(), [&](char c) { return digit(c) >= 0; })) {
        return std::nullopt;
    }
    if (text.size() == 6) {
        auto pair = [&](size_t i) {
            return static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1]));
        };
        return Colour{pair(0), pair(2), pair(4)};
    }
    if (text.size() == 3) {
        auto single = [&](size_t i) { return static_cast<uint8_t>(digit(text[i]) * 17); };
        return Colour{single(0), single(1), single(2)};
    }
    return std::nullopt;
}

// Looks a word up in a list of alignment words, ignoring case; returns the
// field value beside it.
struct AlignWord {
    std::string_view word;
    unsigned value;
};
std::optional<unsigned> ParseAlign(const std::string* text,
                                   std::initializer_list<AlignWord> words) {
    if (text == nullptr) {
        return std::nullopt;
    }
    for (const AlignWord& entry : words) {
        if (EqualsIgnoringCase(TrimAsciiSpace(*text), entry.word)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::optional<unsigned> Horizontal(const std::string* text) {
    return ParseAlign(text, {{"left", 0}, {"center", 1}, {"right", 2}});
}

std::optional<unsigned> Vertical(const std::string* text) {
    return ParseAlign(text,
                      {{"top", 0}, {"center", 1}, {"middle", 1}, {"bottom", 2}, {"baseline", 0}});
}

std::optional<unsigned> ImageAlign(const std::string* text) {
    return ParseAlign(text, {{"left", 0},
                             {"center", 1},
                             {"right", 2},
                             {"top", 3},
                             {"texttop", 3},
                             {"middle", 4},
                             {"absmiddle", 4},
                             {"bottom", 5},
                             {"absbottom", 5},
                             {"baseline", 5}});
}

// The type field of a list item: bullets, then the numberings, whose letters
// keep their case.
std::optional<unsigned> ItemType(const std::string* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    if (auto bullet = ParseAlign(text, {{"disc", 0}, {"square", 1}, {"circle", 2}})) {
        return bullet;
    }
    static constexpr std::string_view kNumberings[] = {"1", "a", "A", "i", "I"};
    const std::string_view word = TrimAsciiSpace(*text);
    for (unsigned i = 0; i < 5; ++i) {
        if (word == kNumberings[i]) {
            return 3 + i;
        }
    }
    return std::nullopt;
}

bool IsHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// An option whose text is still being read. It stands outside the encoder so
// that it is a complete type where the encoder's optional member needs it.
struct PendingOption {
    bool selected = false;
    std::optional<std::string> value;
    std::string text;
};

class PageEncoder {
  public:
    explicit PageEncoder(const ReferenceResolver& resolve) : resolve_(resolve) {}

    EncodedPage Encode(std::string_view html);

  private:
    using Handler = void (PageEncoder::*)(const HtmlToken&);
    struct TagHandler {
        std::string_view tag;
        Handler handler;
    };
    static const TagHandler kHandlers[];

    void StartTag(const HtmlToken& tag);
    void EndTag(const HtmlToken& tag);
    void AddText(std::string_view text);

    // Output of text and codes.
    void FlushText();
    void BeginElement(ElementCode code);
    void LineBreak();
    void PutString(std::string_view value, HtmlPlace place, std::string_view what);
    void PutNumber(unsigned value) { body_.Number(value); }

    // The model of the decoder's stack.
    bool CanOpen(const HtmlToken& tag);
    void Push(std::string_view name);
    void CloseTo(size_t depth);
    // Closes the innermost open element among `targets`, unless one of
    // `barriers` is open inside it.
    void CloseImplied(std::initializer_list<std::string_view> targets,
                      std::initializer_list<std::string_view> barriers);

    void Drop(std::string_view what);
    void Warn(std::string text) { warnings_.push_back(std::move(text)); }

    // Handlers, one per tag name.
    void Ignore(const HtmlToken&) {}
    void Anchor(const HtmlToken& tag);
    void Body(const HtmlToken& tag);
    void Font(const HtmlToken& tag);
    void Bold(const HtmlToken& tag) { Container(tag, ElementCode::Bold, "b"); }
    void Italic(const HtmlToken& tag) { Container(tag, ElementCode::Italic, "i"); }
    void Underline(const HtmlToken& tag) { Container(tag, ElementCode::Underline, "u"); }
    void Strike(const HtmlToken& tag) { Container(tag, ElementCode::Strike, "s"); }
    void Subscript(const HtmlToken& tag) { Container(tag, ElementCode::Subscript, "sub"); }
    void Superscript(const HtmlToken& tag) { Container(tag, ElementCode::Superscript, "sup"); }
    void BlockQuote(const HtmlToken& tag) { Container(tag, ElementCode::BlockQuote, "blockquote"); }
    void PlainText(const HtmlToken& tag);
    void DefinitionList(const HtmlToken& tag) { Container(tag, ElementCode::DefinitionList, "dl"); }
    void Paragraph(const HtmlToken& tag);
    void Rule(const HtmlToken& tag);
    void Heading(const HtmlToken& tag);
    void Break(const HtmlToken& tag);
    void Meta(const HtmlToken& tag);
    void OrderedList(const HtmlToken& tag);
    void UnorderedList(const HtmlToken& tag);
    void ListItem(const HtmlToken& tag);
    void DefinitionTerm(const HtmlToken&) { BeginElement(ElementCode::DefinitionTerm); }
    void DefinitionData(const HtmlToken&) { BeginElement(ElementCode::DefinitionData); }
    void Form(const HtmlToken& tag);
    void Input(const HtmlToken& tag);
    void TextArea(const HtmlToken& tag);
    void Select(const HtmlToken& tag);
    void Option(const HtmlToken& tag);
    void FinishOption();
    void Table(const HtmlToken& tag);
    void TableRow(const HtmlToken& tag);
    void Caption(const HtmlToken& tag);
    void DataCell(const HtmlToken& tag) { Cell(tag, ElementCode::DataCell, "td"); }
    void HeaderCell(const HtmlToken& tag) { Cell(tag, ElementCode::HeaderCell, "th"); }
    void Cell(const HtmlToken& tag, ElementCode code, std::string_view name);
    void Image(const HtmlToken& tag);
    void Container(const HtmlToken& tag, ElementCode code, std::string_view name);

    // The inputs, by type.
    void TextInput(const HtmlToken& tag, ElementCode code);
    void RadioButton(const HtmlToken& tag);
    void CheckBox(const HtmlToken& tag);
    void NameValueInput(const HtmlToken& tag, ElementCode code);
    void ResetButton(const HtmlToken& tag);
    void Picker(const HtmlToken& tag, ElementCode code);

    // A name the decoder writes without quotes, or nothing when empty: an
    // empty bare value would swallow the attribute after it.
    const std::string* BareName(const HtmlToken& tag) {
        const std::string* name = tag.Attribute("name");
        return name != nullptr && !name->empty() ? name : nullptr;
    }
    std::optional<uint16_t> Resolve(std::string_view value) {
        return resolve_ ? resolve_(value) : std::nullopt;
    }

    const ReferenceResolver& resolve_;
    PageBitWriter body_;
    // Text not yet written, and a space seen after it that is written only
    // if more text follows in the same line of flow.
    std::string text_;
    bool pendingSpace_ = false;
    // Whether the body has written anything; white space before that is
    // dropped.
    bool started_ = false;
    // Open <plaintext> elements, inside which white space is kept.
    int plainText_ = 0;
    std::vector<std::string_view> open_;
    std::optional<PendingOption> option_;
    std::set<std::string, std::less<>> dropped_;
    std::vector<std::string> warnings_;
};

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

void PageEncoder::PlainText(const HtmlToken& tag) {
    Container(tag, ElementCode::PlainText, "plaintext");
}

void PageEncoder::Anchor(const HtmlToken& tag) {
    const std::string* name = tag.Attribute("name");
    const std::string* href = tag.Attribute("href");
    if (name != nullptr && !name->empty()) {
        BeginElement(ElementCode::NamedAnchor);
        PutString(*name, HtmlPlace::QuotedValue, "<a name>");
    }
    if (href == nullptr) {
        // Without a target an anchor is only a place; its end tag, if any,
        // finds nothing open.
        return;
    }
    // Anchors do not nest: a new one ends the open one, as in browsers.
    CloseImplied({"a"}, {});
    if (!CanOpen(tag)) {
        return;
    }
    const bool place = href->starts_with("#");
    const std::optional<uint16_t> record = place ? std::nullopt : Resolve(*href);
    const std::string* title = tag.Attribute("title");
    // Ten flags. A place in a page takes the fourth and the seventh; a
    // target by string the fifth, by record number the eighth; then the
    // title and the button. The first, second, third and sixth mean nothing.
    BeginElement(ElementCode::Anchor);
    body_.Bits(0, 3);
    body_.Flag(place);
    body_.Flag(!place && !record);
    body_.Flag(false);
    body_.Flag(place);
    body_.Flag(record.has_value());
    body_.Flag(title != nullptr);
    body_.Flag(tag.Attribute("button") != nullptr);
    if (place) {
        PutString(std::string_view(*href).substr(1), HtmlPlace::QuotedValue, "<a href>");
    } else if (record) {
        PutNumber(*record);
    } else {
        PutString(*href, HtmlPlace::QuotedValue, "<a href>");
    }
    if (title != nullptr) {
        PutString(*title, HtmlPlace::QuotedValue, "<a title>");
    }
    Push("a");
}

void PageEncoder::Body(const HtmlToken& tag) {
    if (const auto colour = ParseColour(tag.Attribute("bgcolor"))) {
        BeginElement(ElementCode::BodyColour);
        body_.Bits(colour->red, 8);
        body_.Bits(colour->green, 8);
        body_.Bits(colour->blue, 8);
    }
}

void PageEncoder::Font(const HtmlToken& tag) {
    if (const auto colour = ParseColour(tag.Attribute("color"))) {
        BeginElement(ElementCode::FontColour);
        body_.Bits(colour->red, 8);
        body_.Bits(colour->green, 8);
        body_.Bits(colour->blue, 8);
    }
    const std::string* size = tag.Attribute("size");
    if (size == nullptr) {
        return;
    }
    // "+1" and "-1" are relative to the base size, 3.
    const std::string_view text = TrimAsciiSpace(*size);
    std::optional<unsigned> value;
    if (text.starts_with("+") || text.starts_with("-")) {
        const std::string steps(text.substr(1));
        if (const auto step = ParseNumber(&steps, 0, 7)) {
            value = text.front() == '+' ? std::min(3 + *step, 7u) : *step >= 2 ? 1u : 3 - *step;
        }
    } else {
        value = ParseNumber(size, 0, 7);
    }
    if (value) {
        BeginElement(ElementCode::FontSize);
        body_.Bits(*value, 3);
    }
}

void PageEncoder::Paragraph(const HtmlToken& tag) {
    // The paragraph element always carries an alignment; a paragraph without
    // one is aligned left, as browsers show it.
    BeginElement(ElementCode::Paragraph);
    body_.Bits(Horizontal(tag.Attribute("align")).value_or(0), 2);
}

void PageEncoder::Rule(const HtmlToken& tag) {
    // A rule is centred unless it says otherwise.
    const unsigned align = Horizontal(tag.Attribute("align")).value_or(1);
    // Size and width come together or not at all. A width in pixels brings
    // the size along (2, the usual thickness, if absent); a size alone, or a
    // width in percent, cannot be carried.
    const auto width = ParseNumber(tag.Attribute("width"), 0, 0xFFFF, Percent::Refused);
    const unsigned size = ParseNumber(tag.Attribute("size"), 0, 0xFFFF).value_or(2);
    // The 8-bit width field is shorter than a number from 8 to 255.
    const bool byteWidth = width && *width >= 8 && *width <= 255;
    BeginElement(ElementCode::Rule);
    body_.Flag(byteWidth);
    body_.Flag(tag.Attribute("noshade") != nullptr);
    body_.Bits(align, 2);
    body_.Flag(width.has_value());
    if (width) {
        PutNumber(size);
        if (byteWidth) {
            body_.Bits(*width, 8);
        } else {
            PutNumber(*width);
        }
    }
}

void PageEncoder::Heading(const HtmlToken& tag) {
    // A heading does not hold another: a new one ends the open one.
    if (!open_.empty() && IsHeading(open_.back())) {
        CloseTo(open_.size() - 1);
    }
    if (!CanOpen(tag)) {
        return;
    }
    static constexpr std::string_view kNames[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
    const unsigned level = static_cast<unsigned>(tag.name[1] - '1');
    const auto align = Horizontal(tag.Attribute("align"));
    BeginElement(static_cast<ElementCode>(static_cast<unsigned>(ElementCode::Heading1) + level));
    body_.Flag(align.has_value());
    if (align) {
        body_.Bits(*align, 2);
    }
    Push(kNames[level]);
}

void PageEncoder::Break(const HtmlToken& tag) {
    const auto clear =
        ParseAlign(tag.Attribute("clear"), {{"left", 0}, {"both", 1}, {"all", 1}, {"right", 2}});
    if (!clear) {
        LineBreak();
        return;
    }
    BeginElement(ElementCode::LineBreak);
    body_.Bits(*clear, 2);
}

void PageEncoder::Meta(const HtmlToken& tag) {
    const std::string* name = tag.Attribute("name");
    const std::string* content = tag.Attribute("content");
    // Other meta data is for browsers that fetch the page, not for the device.
    if (name != nullptr && content != nullptr &&
        EqualsIgnoringCase(TrimAsciiSpace(*name), "historylisttext")) {
        BeginElement(ElementCode::HistoryListText);
        PutString(*content, HtmlPlace::QuotedValue, "<meta content>");
    }
}

void PageEncoder::OrderedList(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    const unsigned type = ItemType(tag.Attribute("type")).value_or(0);
    // Stored less one, in 16 bits: a start of 0 is 65535.
    const unsigned start = ParseNumber(tag.Attribute("start"), 0, 0xFFFF).value_or(1);
    BeginElement(ElementCode::OrderedList);
    body_.Bits(type >= 3 ? type : 0, 3);
    PutNumber((start + 0xFFFF) & 0xFFFF);
    Push("ol");
}

void PageEncoder::UnorderedList(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    const unsigned type = ItemType(tag.Attribute("type")).value_or(3);
    BeginElement(ElementCode::UnorderedList);
    body_.Bits(type <= 2 ? type : 3, 3);
    Push("ul");
}

void PageEncoder::ListItem(const HtmlToken& tag) {
    const auto type = ItemType(tag.Attribute("type"));
    // Stored less one; the smallest value is 1.
    const auto value = ParseNumber(tag.Attribute("value"), 1, 0x10000);
    if (!type && !value) {
        BeginElement(ElementCode::PlainListItem);
        return;
    }
    BeginElement(ElementCode::ListItem);
    body_.Flag(type.has_value());
    body_.Flag(value.has_value());
    if (value) {
        PutNumber(*value - 1);
    }
    if (type) {
        body_.Bits(*type, 3);
    }
}

void PageEncoder::Form(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    const std::string* method = tag.Attribute("method");
    const std::string* action = tag.Attribute("action");
    const bool hasTarget = method != nullptr || action != nullptr;
    BeginElement(ElementCode::Form);
    PutNumber(0);       // not used
    body_.Flag(false);  // not used
    body_.Flag(false);  // not used
    body_.Flag(hasTarget);
    if (hasTarget) {
        body_.Flag(method != nullptr && EqualsIgnoringCase(TrimAsciiSpace(*method), "post"));
        body_.String("");  // not used
        PutString(action != nullptr ? *action : std::string(), HtmlPlace::QuotedValue,
                  "<form action>");
    }
    Push("form");
}

void PageEncoder::Input(const HtmlToken& tag) {
    const std::string* typeValue = tag.Attribute("type");
    const std::string type =
        typeValue != nullptr ? AsciiLower(TrimAsciiSpace(*typeValue)) : std::string("text");
    if (type == "text") {
        TextInput(tag, ElementCode::TextInput);
    } else if (type == "password") {
        TextInput(tag, ElementCode::PasswordInput);
    } else if (type == "radio") {
        RadioButton(tag);
    } else if (type == "checkbox") {
        CheckBox(tag);
    } else if (type == "submit") {
        NameValueInput(tag, ElementCode::SubmitButton);
    } else if (type == "reset") {
        ResetButton(tag);
    } else if (type == "hidden") {
        NameValueInput(tag, ElementCode::HiddenInput);
    } else if (type == "datepicker") {
        Picker(tag, ElementCode::DatePicker);
    } else if (type == "timepicker") {
        Picker(tag, ElementCode::TimePicker);
    } else {
        Drop("input type=" + type);
    }
}

void PageEncoder::TextInput(const HtmlToken& tag, ElementCode code) {
    const bool password = code == ElementCode::PasswordInput;
    // Only a text field has its name written in quotes.
    const std::string* name = password ? BareName(tag) : tag.Attribute("name");
    const std::string* value = tag.Attribute("value");
    BeginElement(code);
    // Absent numbers are 0, which leaves the field its usual size.
    PutNumber(ParseNumber(tag.Attribute("size"), 0, 0xFFFF).value_or(0));
    PutNumber(ParseNumber(tag.Attribute("maxlength"), 0, 0xFFFF).value_or(0));
    body_.Flag(value != nullptr);
    body_.Flag(name != nullptr);
    if (name != nullptr) {
        PutString(*name, password ? HtmlPlace::BareValue : HtmlPlace::QuotedValue, "<input name>");
    }
    if (value != nullptr) {
        PutString(*value, HtmlPlace::QuotedValue, "<input value>");
    }
}

void PageEncoder::RadioButton(const HtmlToken& tag) {
    const std::string* name = BareName(tag);
    const std::string* value = tag.Attribute("value");
    BeginElement(ElementCode::RadioButton);
    PutNumber(0);       // not used
    body_.Flag(false);  // not used
    // The decoder writes a chosen button as "selected".
    body_.Flag(tag.Attribute("checked") != nullptr || tag.Attribute("selected") != nullptr);
    body_.Flag(value != nullptr);
    body_.Flag(name != nullptr);
    if (name != nullptr) {
        PutString(*name, HtmlPlace::BareValue, "<input name>");
    }
    if (value != nullptr) {
        PutString(*value, HtmlPlace::QuotedValue, "<input value>");
    }
}

// A check box never carries text of its own: what follows it on the page stays
// page text, which takes part in formatting like any other.
void PageEncoder::CheckBox(const HtmlToken& tag) {
    const std::string* name = BareName(tag);
    const std::string* value = tag.Attribute("value");
    BeginElement(ElementCode::CheckBox);
    body_.Flag(false);
    body_.Flag(tag.Attribute("checked") != nullptr);
    body_.Flag(value != nullptr);
    body_.Flag(name != nullptr);
    if (name != nullptr) {
        PutString(*name, HtmlPlace::BareValue, "<input name>");
    }
    if (value != nullptr) {
        PutString(*value, HtmlPlace::QuotedValue, "<input value>");
    }
}

void PageEncoder::NameValueInput(const HtmlToken& tag, ElementCode code) {
    const std::string* name = BareName(tag);
    const std::string* value = tag.Attribute("value");
    BeginElement(code);
    body_.Flag(value != nullptr);
    body_.Flag(name != nullptr);
    if (name != nullptr) {
        PutString(*name, HtmlPlace::BareValue, "<input name>");
    }
    if (value != nullptr) {
        PutString(*value, HtmlPlace::QuotedValue, "<input value>");
    }
}

void PageEncoder::ResetButton(const HtmlToken& tag) {
    const std::string* value = tag.Attribute("value");
    BeginElement(ElementCode::ResetButton);
    body_.Flag(value != nullptr);
    if (value != nullptr) {
        PutString(*value, HtmlPlace::QuotedValue, "<input value>");
    }
}

// A date or time field keeps only its name: its value is always written as
// 0, which stands for the current date or time. Without a name the decoder
// writes nothing for it, so nothing is sent.
void PageEncoder::Picker(const HtmlToken& tag, ElementCode code) {
    const std::string* name = BareName(tag);
    if (name == nullptr) {
        return;
    }
    BeginElement(code);
    body_.Flag(true);
    PutNumber(0);  // not used
    PutString(*name, HtmlPlace::BareValue, "<input name>");
}

// The text of a text area becomes its value, and the element is closed at
// once: its content is no markup. The decoder writes the value as an
// attribute and nothing between the tags, so a text area without content
// takes its value attribute instead, which makes the decoder's output encode
// to the same codes again.
void PageEncoder::TextArea(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    std::string_view content = tag.text;
    // Browsers drop the line break right after the start tag.
    if (content.starts_with("\n")) {
        content.remove_prefix(1);
    }
    const std::string* valueAttribute = tag.Attribute("value");
    if (content.empty() && valueAttribute != nullptr) {
        content = *valueAttribute;
    }
    const std::string* name = BareName(tag);
    BeginElement(ElementCode::TextArea);
    PutNumber(ParseNumber(tag.Attribute("rows"), 0, 0xFFFF).value_or(0));
    PutNumber(ParseNumber(tag.Attribute("cols"), 0, 0xFFFF).value_or(0));
    body_.Flag(name != nullptr);
    if (name != nullptr) {
        PutString(*name, HtmlPlace::BareValue, "<textarea name>");
    }
    PutString(content, HtmlPlace::QuotedValue, "<textarea> text");
    body_.EndOfElement();
}

void PageEncoder::Select(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    const std::string* name = BareName(tag);
    // Stored less one; the smallest size is 1.
    const unsigned size = ParseNumber(tag.Attribute("size"), 1, 0x10000).value_or(1);
    BeginElement(ElementCode::Select);
    body_.Flag(false);  // not used
    body_.Flag(name != nullptr);
    PutNumber(size - 1);
    if (name != nullptr) {
        PutString(*name, HtmlPlace::BareValue, "<select name>");
    }
    Push("select");
}

void PageEncoder::Option(const HtmlToken& tag) {
    option_.emplace();
    option_->selected = tag.Attribute("selected") != nullptr;
    if (const std::string* value = tag.Attribute("value")) {
        option_->value = *value;
    }
}

void PageEncoder::FinishOption() {
    if (!option_) {
        return;
    }
    const PendingOption option = std::move(*option_);
    option_.reset();
    const std::string text = Collapse(option.text);
    if (!option.selected && !option.value) {
        BeginElement(ElementCode::PlainOption);
        PutString(text, HtmlPlace::Text, "<option> text");
        return;
    }
    BeginElement(ElementCode::Option);
    body_.Flag(option.value.has_value());
    body_.Flag(option.selected);
    if (option.value) {
        PutString(*option.value, HtmlPlace::QuotedValue, "<option value>");
    }
    PutString(text, HtmlPlace::Text, "<option> text");
}

void PageEncoder::Table(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    const auto align = Horizontal(tag.Attribute("align"));
    const auto width = ParseNumber(tag.Attribute("width"), 0, 0xFFFF, Percent::Refused);
    // A bare "border" asks for a border of 1.
    const std::string* borderText = tag.Attribute("border");
    auto border = ParseNumber(borderText, 0, 0xFFFF);
    if (borderText != nullptr && TrimAsciiSpace(*borderText).empty()) {
        border = 1;
    }
    const auto spacing = ParseNumber(tag.Attribute("cellspacing"), 0, 0xFFFF);
    const auto padding = ParseNumber(tag.Attribute("cellpadding"), 0, 0xFFFF);
    BeginElement(ElementCode::Table);
    body_.Bits(0, 2);  // not used
    // The flags come in the reverse order of their values.
    body_.Flag(padding.has_value());
    body_.Flag(spacing.has_value());
    body_.Flag(border.has_value());
    body_.Flag(width.has_value());
    body_.Flag(align.has_value());
    if (align) {
        body_.Bits(*align, 2);
    }
    for (const auto& number : {width, border, spacing, padding}) {
        if (number) {
            PutNumber(*number);
        }
    }
    Push("table");
}

void PageEncoder::TableRow(const HtmlToken& tag) {
    // A new row ends the open row of the same table, and its open cell.
    CloseImplied({"tr"}, {"table"});
    if (!CanOpen(tag)) {
        return;
    }
    // The two alignments come together: a row that gives one gets the
    // other's usual value, left or centred.
    const auto align = Horizontal(tag.Attribute("align"));
    const auto valign = Vertical(tag.Attribute("valign"));
    BeginElement(ElementCode::TableRow);
    body_.Flag(align || valign);
    if (align || valign) {
        body_.Bits(align.value_or(0), 2);
        body_.Bits(valign.value_or(1), 2);
    }
    Push("tr");
}

void PageEncoder::Caption(const HtmlToken& tag) {
    if (!CanOpen(tag)) {
        return;
    }
    // "align=bottom" is the older way to put a caption below its table.
    const auto place = Vertical(tag.Attribute("valign"));
    const auto align = Vertical(tag.Attribute("align"));
    BeginElement(ElementCode::Caption);
    body_.Flag(place == 2u || (!place && align == 2u));
    Push("caption");
}

void PageEncoder::Cell(const HtmlToken& tag, ElementCode code, std::string_view name) {
    // A new cell ends the open cell of the same row.
    CloseImplied({"td", "th"}, {"tr", "table"});
    if (!CanOpen(tag)) {
        return;
    }
    const auto align = Horizontal(tag.Attribute("align"));
    const auto valign = Vertical(tag.Attribute("valign"));
    // Spans are stored less one; the smallest span is 1.
    const auto columns = ParseNumber(tag.Attribute("colspan"), 1, 0x10000);
    const auto rows = ParseNumber(tag.Attribute("rowspan"), 1, 0x10000);
    const auto height = ParseNumber(tag.Attribute("height"), 0, 0xFFFF, Percent::Refused);
    const auto width = ParseNumber(tag.Attribute("width"), 0, 0xFFFF, Percent::Refused);
    BeginElement(code);
    body_.Flag(false);  // not used
    body_.Flag(width.has_value());
    body_.Flag(height.has_value());
    body_.Flag(rows.has_value());
    body_.Flag(columns.has_value());
    body_.Flag(valign.has_value());
    body_.Flag(align.has_value());
    if (align) {
        body_.Bits(*align, 2);
    }
    if (valign) {
        body_.Bits(*valign, 2);
    }
    if (columns) {
        PutNumber(*columns - 1);
    }
    if (rows) {
        PutNumber(*rows - 1);
    }
    if (height) {
        PutNumber(*height);
    }
    if (width) {
        PutNumber(*width);
    }
    Push(name);
}

void PageEncoder::Image(const HtmlToken& tag) {
    const std::string* source = tag.Attribute("src");
    const std::optional<uint16_t> record = source != nullptr ? Resolve(*source) : std::nullopt;
    const std::string* alt = tag.Attribute("alt");
    const auto align = ImageAlign(tag.Attribute("align"));
    const auto border = ParseNumber(tag.Attribute("border"), 0, 0xFFFF);
    const auto hspace = ParseNumber(tag.Attribute("hspace"), 0, 0xFFFF);
    const auto vspace = ParseNumber(tag.Attribute("vspace"), 0, 0xFFFF);
    BeginElement(ElementCode::Image);
    body_.Flag(record.has_value());
    body_.Flag(alt != nullptr);
    body_.Flag(source != nullptr && !record);
    body_.Flag(vspace.has_value());
    body_.Flag(hspace.has_value());
    body_.Flag(border.has_value());
    body_.Flag(align.has_value());
    body_.Flag(false);  // not used
    if (record) {
        PutNumber(*record);
    }
    if (align) {
        body_.Bits(*align, 3);
    }
    for (const auto& number : {border, hspace, vspace}) {
        if (number) {
            PutNumber(*number);
        }
    }
    if (source != nullptr && !record) {
        PutString(*source, HtmlPlace::QuotedValue, "<img src>");
    }
    if (alt != nullptr) {
        PutString(*alt, HtmlPlace::QuotedValue, "<img alt>");
    }
}

}  // namespace

EncodedPage EncodePage(std::string_view html, const ReferenceResolver& resolve) {
    return PageEncoder(resolve).Encode(html);
}

}  // namespace orvella
