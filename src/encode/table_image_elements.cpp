// The handlers of table and image elements.

#include "encode/internal/page_encoder.h"

#include "base/ascii.h"
#include "encode/internal/attribute_values.h"

namespace orvella::page_encoding {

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

}  // namespace orvella::page_encoding
