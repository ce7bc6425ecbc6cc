// The elements of lists and forms.

#include "decode/page_decoder.h"

#include "base/debug_output.h"

namespace orvella {
namespace {

// Type words of list items; the first three name bullets, the rest numbering.
constexpr std::string_view kItemTypes[8] = {" type=disc", " type=square", " type=circle",
                                            " type=1",    " type=a",      " type=A",
                                            " type=i",    " type=I"};

}  // namespace

void PageDecoder::DecodeOrderedList() {
    const unsigned type = ReadBits(3);
    // The start is stored less one, in 16 bits: 65535 means 0.
    const unsigned start = (ReadNumber() + 1) & 0xFFFF;
    WriteFragment("<OL");
    if (type >= 3) {
        WriteFragment(kItemTypes[type]);
    }
    WriteFragment(" start=%d", static_cast<int>(start));
    WriteFragment(">");
    PushCloser("</OL>");
}

void PageDecoder::DecodeUnorderedList() {
    const unsigned type = ReadBits(3);
    WriteFragment("<UL");
    if (type <= 2) {
        WriteFragment(kItemTypes[type]);
    }
    WriteFragment(">");
    PushCloser("</UL>");
}

void PageDecoder::DecodeListItem() {
    const bool hasType = ReadFlag();
    const bool hasValue = ReadFlag();
    WriteFragment("<LI");
    if (hasValue) {
        // Stored less one, like the start of a list.
        WriteFragment(" value=%u", ReadNumber() + 1);
    }
    if (hasType) {
        WriteFragment(kItemTypes[ReadBits(3)]);
    }
    WriteFragment(">");
}

void PageDecoder::DecodeForm() {
    ReadNumber();
    ReadFlag();
    ReadFlag();
    WriteFragment("<FORM");
    if (ReadFlag()) {
        const bool post = ReadFlag();
        ReadString();
        WriteFragment(post ? " method=post" : " method=get");
        WriteFragment(" action=\"%s\"", ReadString());
    }
    WriteFragment(">");
    PushCloser("</FORM>");
}

void PageDecoder::DecodeTextInput(bool password) {
    WriteFragment(password ? "<INPUT type=password" : "<INPUT");
    WriteFragment(" size=%u", ReadNumber());
    WriteFragment(" maxlength=%u", ReadNumber());
    // The flags come value first, the strings name first.
    const bool hasValue = ReadFlag();
    if (ReadFlag()) {
        // Only a text field puts its name in quotes.
        WriteFragment(password ? " name=%s" : " name=\"%s\"", ReadString());
    }
    if (hasValue) {
        WriteFragment(" value=\"%s\"", ReadString());
    }
    WriteFragment(">");
}

void PageDecoder::DecodeRadioButton() {
    ReadNumber();
    ReadFlag();
    const bool selected = ReadFlag();
    const bool hasValue = ReadFlag();
    const bool hasName = ReadFlag();
    WriteFragment("<INPUT type=radio");
    if (selected) {
        WriteFragment(" selected");
    }
    if (hasName) {
        WriteFragment(" name=%s", ReadString());
    }
    if (hasValue) {
        WriteFragment(" value=\"%s\"", ReadString());
    }
    WriteFragment(">");
}

void PageDecoder::DecodeCheckBox() {
    const bool hasText = ReadFlag();
    const bool checked = ReadFlag();
    const bool hasValue = ReadFlag();
    const bool hasName = ReadFlag();
    WriteFragment("<INPUT type=checkbox");
    if (checked) {
        WriteFragment(" checked");
    }
    if (hasName) {
        WriteFragment(" name=%s", ReadString());
    }
    if (hasValue) {
        WriteFragment(" value=\"%s\"", ReadString());
    }
    WriteFragment(">");
    if (hasText) {
        DebugPrint("\n<!--Input CheckBox HasText no supported-->\n");
        // The text follows the tag as plain page text.
        WriteFragment("%s", ReadString());
    }
}

void PageDecoder::DecodeNameValueInput(std::string_view opening) {
    const bool hasValue = ReadFlag();
    const bool hasName = ReadFlag();
    WriteFragment(opening);
    if (hasName) {
        WriteFragment(" name=%s", ReadString());
    }
    if (hasValue) {
        WriteFragment(" value=\"%s\"", ReadString());
    }
    WriteFragment(">");
}

void PageDecoder::DecodeResetButton() {
    WriteFragment("<INPUT type=Reset");
    if (ReadFlag()) {
        WriteFragment(" value=\"%s\"", ReadString());
    }
    WriteFragment(">");
}

void PageDecoder::DecodeTextArea() {
    WriteFragment("<TEXTAREA");
    WriteFragment(" rows=%u", ReadNumber());
    WriteFragment(" cols=%u", ReadNumber());
    if (ReadFlag()) {
        WriteFragment(" name=%s", ReadString());
    }
    WriteFragment(" value=\"%s\"", ReadString());
    WriteFragment(">");
    PushCloser("</TEXTAREA>");
}

void PageDecoder::DecodeSelect() {
    ReadFlag();
    const bool hasName = ReadFlag();
    // The size is stored less one.
    WriteFragment("<SELECT");
    WriteFragment(" size=%u", ReadNumber() + 1);
    if (hasName) {
        WriteFragment(" name=%s", ReadString());
    }
    WriteFragment(">");
    PushCloser("</SELECT>");
}

void PageDecoder::DecodeOption() {
    const bool hasValue = ReadFlag();
    const bool selected = ReadFlag();
    WriteFragment("<OPTION");
    if (selected) {
        WriteFragment(" selected");
    }
    if (hasValue) {
        WriteFragment(" value=\"%s\"", ReadString());
    }
    WriteFragment(">%s</OPTION>", ReadString());
}

void PageDecoder::DecodePicker(std::string_view format) {
    const bool hasName = ReadFlag();
    ReadNumber();
    if (hasName) {
        // The value is always 0, which the page rewriting reads as "now".
        WriteFragment(format, ReadString(), 0u);
    }
}

}  // namespace orvella
