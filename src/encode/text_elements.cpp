// The handlers of text, block and link elements.

#include "encode/internal/page_encoder.h"

#include <algorithm>

#include "base/ascii.h"
#include "encode/internal/attribute_values.h"

namespace orvella::page_encoding {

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

void PageEncoder::ColourElement(ElementCode code, const std::string* value) {
    if (const auto colour = ParseColour(value)) {
        BeginElement(code);
        body_.Bits(colour->red, 8);
        body_.Bits(colour->green, 8);
        body_.Bits(colour->blue, 8);
    }
}

void PageEncoder::Body(const HtmlToken& tag) {
    ColourElement(ElementCode::BodyColour, tag.Attribute("bgcolor"));
}

void PageEncoder::Font(const HtmlToken& tag) {
    ColourElement(ElementCode::FontColour, tag.Attribute("color"));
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

}  // namespace orvella::page_encoding
