// The elements of tables and images. They read all their flags first; the
// values follow in the order in which their attributes are written, which for
// tables and cells is the reverse of the order of their flags.

#include "decode/page_decoder.h"

namespace orvella {

// The first two bits are read and dropped, then five flags. Values come in the reverse order of
// the flags, align first and cellpadding last. An attribute appears only when its flag is set.
void PageDecoder::DecodeTable() {
    ReadBits(2);
    const bool cellPadding = ReadFlag();
    const bool cellSpacing = ReadFlag();
    const bool border = ReadFlag();
    const bool width = ReadFlag();
    const bool align = ReadFlag();
    WriteFragment("<TABLE");
    if (align) {
        WriteFragment(" align=%s", ReadAlign(AlignKind::Horizontal));
    }
    if (width) {
        WriteFragment(" width=%u", ReadNumber());
    }
    if (border) {
        WriteFragment(" border=%u", ReadNumber());
    }
    if (cellSpacing) {
        WriteFragment(" cellspacing=%u", ReadNumber());
    }
    if (cellPadding) {
        WriteFragment(" cellpadding=%u", ReadNumber());
    }
    WriteFragment(">");
    PushCloser("</TABLE>");
}

// One flag covers both alignments. When it is set, a horizontal and then a vertical alignment
// value follow; otherwise the row has neither.
void PageDecoder::DecodeTableRow() {
    WriteFragment("<TR");
    if (ReadFlag()) {
        WriteFragment(" align=%s", ReadAlign(AlignKind::Horizontal));
        WriteFragment(" valign=%s", ReadAlign(AlignKind::Vertical));
    }
    WriteFragment(">");
    PushCloser("</TR>");
}

// A single flag picks bottom when set and top when clear, so every caption gets a vAlign
// attribute.
void PageDecoder::DecodeCaption() {
    WriteFragment("<CAPTION");
    WriteFragment(ReadFlag() ? " vAlign=bottom>" : " vAlign=top>");
    PushCloser("</CAPTION>");
}

// The first flag is read and dropped. Values are read from the last flag's attribute back to the
// first, so a cell with width and column span reads the span first and the width last.
void PageDecoder::DecodeCell(bool header) {
    ReadFlag();
    const bool width = ReadFlag();
    const bool height = ReadFlag();
    const bool rowSpan = ReadFlag();
    const bool columnSpan = ReadFlag();
    const bool verticalAlign = ReadFlag();
    const bool horizontalAlign = ReadFlag();
    WriteFragment(header ? "<TH" : "<TD");
    if (horizontalAlign) {
        WriteFragment(" align=%s", ReadAlign(AlignKind::Horizontal));
    }
    if (verticalAlign) {
        WriteFragment(" valign=%s", ReadAlign(AlignKind::Vertical));
    }
    // Spans are stored less one.
    if (columnSpan) {
        // A stored 1 is written as colspan=2.
        WriteFragment(" colspan=%u", ReadNumber() + 1);
    }
    if (rowSpan) {
        WriteFragment(" rowspan=%u", ReadNumber() + 1);
    }
    if (height) {
        WriteFragment(" height=%u", ReadNumber());
    }
    if (width) {
        WriteFragment(" width=%u", ReadNumber());
    }
    WriteFragment(">");
    PushCloser(header ? "</TH>" : "</TD>");
}

// The values come in neither flag order nor its reverse. The number source, align, border, hspace
// and vspace are read first; the string source and alt text are read last. The eighth flag is read
// and dropped, and no closer is pushed.
void PageDecoder::DecodeImage() {
    const bool sourceNumber = ReadFlag();
    const bool alternative = ReadFlag();
    const bool sourceString = ReadFlag();
    const bool verticalSpace = ReadFlag();
    const bool horizontalSpace = ReadFlag();
    const bool border = ReadFlag();
    const bool align = ReadFlag();
    ReadFlag();
    WriteFragment("<IMG");
    // An image can carry both a numbered and a named source; both are written.
    if (sourceNumber) {
        WriteFragment(" src=\"%u\"", ReadNumber());
    }
    if (align) {
        // When ReadAlign gives null for an image alignment, the align attribute is left out
        // entirely.
        if (const char* word = ReadAlign(AlignKind::Image)) {
            WriteFragment(" align=%s", word);
        }
    }
    if (border) {
        WriteFragment(" border=%u", ReadNumber());
    }
    if (horizontalSpace) {
        WriteFragment(" hspace=%u", ReadNumber());
    }
    if (verticalSpace) {
        WriteFragment(" vspace=%u", ReadNumber());
    }
    if (sourceString) {
        WriteFragment(" src=\"%s\"", ReadString());
    }
    if (alternative) {
        WriteFragment(" alt=\"%s\"", ReadString());
    }
    WriteFragment(">");
}

}  // namespace orvella
