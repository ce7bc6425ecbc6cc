// The element dispatch, and the elements of text, blocks and links.

#include "decode/page_decoder.h"

namespace orvella {

// The code is cast to ElementCode, and each case reads exactly its element's fields from the bit
// stream, so a case that reads too much or too little shifts every element after it. Container
// elements push their end tag with PushCloser, while P, LI, DT, DD and the inputs handled here
// push none.
void PageDecoder::DecodeElement(uint8_t code) {
    // Every element starts on a line of its own, known or not.
    WriteFragment("\n");
    switch (static_cast<ElementCode>(code)) {
        case ElementCode::NamedAnchor:
            WriteFragment("<A name=\"%s\">", ReadString());
            break;
        case ElementCode::BodyColour:
            DecodeColour("<BODY bgcolor=#%02x%02x%02x>");
            break;
        case ElementCode::FontColour:
            DecodeColour("<FONT color=#%02x%02x%02x>");
            break;
        case ElementCode::UnusedColour:
            // The colour is read in full, two bits and three bytes, but nothing is written. This
            // keeps the stream aligned for the next element.
            ReadBits(2);
            ReadBits(8);
            ReadBits(8);
            ReadBits(8);
            break;
        case ElementCode::FontSize:
            // Three bits allow sizes 0 to 7.
            WriteFragment("<FONT size=%u>", ReadBits(3));
            break;
        case ElementCode::Bold:
            WriteFragment("<B>");
            PushCloser("</B>");
            break;
        case ElementCode::Italic:
            WriteFragment("<I>");
            PushCloser("</I>");
            break;
        case ElementCode::Underline:
            WriteFragment("<U>");
            PushCloser("</U>");
            break;
        case ElementCode::Paragraph:
            // P always takes an alignment and pushes no closer.
            WriteFragment("<P align=%s>", ReadAlign(AlignKind::Horizontal));
            break;
        case ElementCode::Rule:
            DecodeRule();
            break;
        case ElementCode::BlockQuote:
            WriteFragment("<BLOCKQUOTE>");
            PushCloser("</BLOCKQUOTE>");
            break;
        case ElementCode::Anchor:
            DecodeAnchor();
            break;
        case ElementCode::Strike:
            WriteFragment("<S>");
            PushCloser("</S>");
            break;
        case ElementCode::PlainText:
            WriteFragment("<PLAINTEXT>");
            PushCloser("</PLAINTEXT>");
            break;
        case ElementCode::Subscript:
            WriteFragment("<SUB>");
            PushCloser("</SUB>");
            break;
        case ElementCode::Superscript:
            WriteFragment("<SUP>");
            PushCloser("</SUP>");
            break;
        case ElementCode::LineBreak:
            DecodeLineBreak();
            break;
        case ElementCode::HistoryListText:
            WriteFragment("<meta name=\"HistoryListText\" content=\"%s\">", ReadString());
            break;
        // These codes carry no data, so only the newline above is written.
        case ElementCode::Nothing18:
        case ElementCode::Nothing25:
            break;
        case ElementCode::OrderedList:
            DecodeOrderedList();
            break;
        case ElementCode::UnorderedList:
            DecodeUnorderedList();
            break;
        case ElementCode::DefinitionList:
            WriteFragment("<DL>");
            PushCloser("</DL>");
            break;
        case ElementCode::ListItem:
            DecodeListItem();
            break;
        case ElementCode::PlainListItem:
            WriteFragment("<LI>");
            break;
        case ElementCode::DefinitionTerm:
            WriteFragment("<DT>");
            break;
        case ElementCode::DefinitionData:
            WriteFragment("<DD>");
            break;
        case ElementCode::Form:
            DecodeForm();
            break;
        case ElementCode::TextInput:
            DecodeTextInput(false);
            break;
        case ElementCode::PasswordInput:
            DecodeTextInput(true);
            break;
        case ElementCode::RadioButton:
            DecodeRadioButton();
            break;
        case ElementCode::CheckBox:
            DecodeCheckBox();
            break;
        case ElementCode::SubmitButton:
            DecodeNameValueInput("<INPUT type=Submit");
            break;
        case ElementCode::ResetButton:
            DecodeResetButton();
            break;
        case ElementCode::HiddenInput:
            DecodeNameValueInput("<INPUT type=hidden");
            break;
        case ElementCode::TextArea:
            DecodeTextArea();
            break;
        case ElementCode::Select:
            DecodeSelect();
            break;
        case ElementCode::PlainOption:
            WriteFragment("<OPTION>%s</OPTION>", ReadString());
            break;
        case ElementCode::Option:
            DecodeOption();
            break;
        case ElementCode::DatePicker:
            DecodePicker("<INPUT type=datepicker name=%s value=%u>");
            break;
        case ElementCode::TimePicker:
            DecodePicker("<INPUT type=timepicker name=%s value=%u>");
            break;
        case ElementCode::Table:
            DecodeTable();
            break;
        case ElementCode::TableRow:
            DecodeTableRow();
            break;
        case ElementCode::Caption:
            DecodeCaption();
            break;
        case ElementCode::DataCell:
            DecodeCell(false);
            break;
        case ElementCode::HeaderCell:
            DecodeCell(true);
            break;
        case ElementCode::Image:
            DecodeImage();
            break;
        default:
            // Heading codes form a consecutive range; for example, Heading1 + 2 gives level 3 and
            // so <H3>.
            if (code >= static_cast<uint8_t>(ElementCode::Heading1) &&
                code <= static_cast<uint8_t>(ElementCode::Heading6)) {
                DecodeHeading(code - static_cast<uint8_t>(ElementCode::Heading1) + 1);
            }
            // Every other code means nothing and reads nothing more.
            break;
    }
}

// Red, green and blue are read in that order and printed as two hex digits each, so 255, 128, 0
// gives #ff8000.
void PageDecoder::DecodeColour(std::string_view format) {
    const unsigned red = ReadBits(8);
    const unsigned green = ReadBits(8);
    const unsigned blue = ReadBits(8);
    WriteFragment(format, red, green, blue);
}

void PageDecoder::DecodeRule() {
    // Written piece by piece, so a rule without shade reads "<HR  noshade"
    // with two spaces.
    WriteFragment("<HR ");
    // This flag chooses how the width is stored: one byte when set, ReadNumber otherwise. It is
    // read now but used only after the size.
    const bool byteWidth = ReadFlag();
    if (ReadFlag()) {
        WriteFragment(" noshade");
    }
    WriteFragment(" align=%s", ReadAlign(AlignKind::Horizontal));
    // Size and width share this one flag; without it neither is read nor written.
    if (ReadFlag()) {
        WriteFragment(" size=%u", ReadNumber());
        WriteFragment(" width=%u", byteWidth ? ReadBits(8) : ReadNumber());
    }
    WriteFragment("></HR>");
}

// level indexes kClosers, so it must be 1 to 6, which the heading range check in DecodeElement
// ensures.
void PageDecoder::DecodeHeading(unsigned level) {
    static constexpr std::string_view kClosers[] = {"</H1>", "</H2>", "</H3>",
                                                    "</H4>", "</H5>", "</H6>"};
    WriteFragment("<H%d", static_cast<int>(level));
    if (ReadFlag()) {
        WriteFragment(" align=%s", ReadAlign(AlignKind::Horizontal));
    }
    WriteFragment(">");
    PushCloser(kClosers[level - 1]);
}

// Ten flags fill slots 1 to 10, leaving slot 0 unused, so indices match flag positions. Flags 1,
// 2, 3 and 6 are read but not used.
void PageDecoder::DecodeAnchor() {
    bool flags[11] = {};
    for (int i = 1; i <= 10; ++i) {
        flags[i] = ReadFlag();
    }
    // A named place needs flags 4 and 7 together, so it never occurs with noTarget. A clear flag 4
    // with neither flag 8 nor flag 5 set reads and drops two numbers.
    const bool namedPlace = flags[4] && flags[7];
    const bool stringTarget = flags[5];
    const bool noTarget = !flags[4];
    const bool numberTarget = flags[8];
    const bool hasTitle = flags[9];
    const bool button = flags[10];

    WriteFragment("<A");
    if (button) {
        WriteFragment(" button");
    }
    // A named place and a target can both be present; both are written.
    if (namedPlace) {
        WriteFragment(" href=\"#%s\"", ReadString());
    }
    // With flags 8 and 5 both set, only the number target is read and written.
    if (numberTarget) {
        WriteFragment(" href=\"%u\"", ReadNumber());
    } else if (stringTarget) {
        WriteFragment(" href=\"%s\"", ReadString());
    } else if (noTarget) {
        ReadNumber();
        ReadNumber();
    }
    if (hasTitle) {
        WriteFragment(" title=\"%s\"", ReadString());
    }
    WriteFragment(">");
    PushCloser("</A>");
}

void PageDecoder::DecodeLineBreak() {
    // The two bits select 0 left, 1 both, 2 right, and 3 no clear attribute.
    static constexpr std::string_view kClear[] = {" clear=left", " clear=both", " clear=right", ""};
    WriteFragment("<BR");
    WriteFragment(kClear[ReadBits(2)]);
    WriteFragment(">");
}

}  // namespace orvella
