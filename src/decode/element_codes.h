#pragma once

#include <cstdint>

namespace orvella {

// The 5-bit codes of a page body.
enum class TextCode : uint8_t {
    EndOfElement = 0,  // writes the innermost pending closing text
    Element = 1,       // an 8-bit element code follows
    Literal = 2,       // an 8-bit character follows
    Nothing = 3,
    LineBreak = 4,  // "<BR>"
    Space = 5,
    FirstLetter = 6,  // 6 to 31 are "a" to "z"
};

// The 5-bit codes inside a string field.
enum class StringCode : uint8_t {
    End = 0,
    EightBitRun = 1,  // an ignored 8-bit field, then bytes up to a byte 0
    Literal = 2,
    Nothing3 = 3,
    Nothing4 = 4,
    Space = 5,
    FirstLetter = 6,
};

// The 8-bit element codes that follow TextCode::Element.
enum class ElementCode : uint8_t {
    // Text, blocks and links.
    NamedAnchor = 0,
    BodyColour = 1,
    FontColour = 2,
    UnusedColour = 3,  // its fields are read and nothing is written
    FontSize = 4,
    Bold = 5,
    Italic = 6,
    Underline = 7,
    Paragraph = 8,
    Rule = 9,
    Heading1 = 10,
    Heading6 = 15,
    BlockQuote = 16,
    Anchor = 17,
    Nothing18 = 18,
    Strike = 19,
    PlainText = 20,
    Subscript = 21,
    Superscript = 22,
    LineBreak = 23,
    HistoryListText = 24,
    Nothing25 = 25,
    // Lists and forms.
    OrderedList = 26,
    UnorderedList = 27,
    DefinitionList = 28,
    ListItem = 29,
    PlainListItem = 30,
    DefinitionTerm = 31,
    DefinitionData = 32,
    Form = 33,
    TextInput = 34,
    PasswordInput = 35,
    RadioButton = 36,
    CheckBox = 37,
    SubmitButton = 38,
    ResetButton = 39,
    HiddenInput = 40,
    TextArea = 41,
    Select = 42,
    PlainOption = 43,
    Option = 44,
    DatePicker = 45,
    TimePicker = 46,
    // Tables and images.
    Table = 47,
    TableRow = 48,
    Caption = 49,
    DataCell = 50,
    HeaderCell = 51,
    Image = 52,
    // Handled by the page loop itself; 53 to 111 and 114 to 255 mean nothing.
    EightBitRun = 112,
    EndOfPage = 113,
};

// Which table of words an alignment field selects.
enum class AlignKind : uint8_t {
    Horizontal,  // 2-bit field
    Vertical,    // 2-bit field
    Image,       // 3-bit field
};

}  // namespace orvella
