#pragma once

// The page encoder, for the files of the encoder only. Its work is split as
// the decoder's is: page_encoder.cpp holds the page loop, the dispatch of
// tags, the output of text and codes and the model of the decoder's stack of
// closing texts; text_elements.cpp, list_form_elements.cpp and
// table_image_elements.cpp hold the handlers of the tags; attribute_values.cpp
// reads the values they carry.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/html_escape.h"
#include "decode/element_codes.h"
#include "encode/html_reader.h"
#include "encode/page_bit_writer.h"
#include "encode/page_encoder.h"

namespace orvella::page_encoding {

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

    // Handlers, one per tag name. Those of elements that only open and close
    // stand here.
    void Ignore(const HtmlToken&) {}
    void Container(const HtmlToken& tag, ElementCode code, std::string_view name);
    void Bold(const HtmlToken& tag) { Container(tag, ElementCode::Bold, "b"); }
    void Italic(const HtmlToken& tag) { Container(tag, ElementCode::Italic, "i"); }
    void Underline(const HtmlToken& tag) { Container(tag, ElementCode::Underline, "u"); }
    void Strike(const HtmlToken& tag) { Container(tag, ElementCode::Strike, "s"); }
    void Subscript(const HtmlToken& tag) { Container(tag, ElementCode::Subscript, "sub"); }
    void Superscript(const HtmlToken& tag) { Container(tag, ElementCode::Superscript, "sup"); }
    void BlockQuote(const HtmlToken& tag) { Container(tag, ElementCode::BlockQuote, "blockquote"); }
    void DefinitionList(const HtmlToken& tag) { Container(tag, ElementCode::DefinitionList, "dl"); }
    void DefinitionTerm(const HtmlToken&) { BeginElement(ElementCode::DefinitionTerm); }
    void DefinitionData(const HtmlToken&) { BeginElement(ElementCode::DefinitionData); }
    // Text, blocks and links.
    void PlainText(const HtmlToken& tag);
    void Anchor(const HtmlToken& tag);
    void Body(const HtmlToken& tag);
    void Font(const HtmlToken& tag);
    void Paragraph(const HtmlToken& tag);
    void Rule(const HtmlToken& tag);
    void Heading(const HtmlToken& tag);
    void Break(const HtmlToken& tag);
    void Meta(const HtmlToken& tag);
    // The element of a body or font colour, when `value` is a colour.
    void ColourElement(ElementCode code, const std::string* value);
    // Lists and forms.
    void OrderedList(const HtmlToken& tag);
    void UnorderedList(const HtmlToken& tag);
    void ListItem(const HtmlToken& tag);
    void Form(const HtmlToken& tag);
    void Input(const HtmlToken& tag);
    void TextArea(const HtmlToken& tag);
    void Select(const HtmlToken& tag);
    void Option(const HtmlToken& tag);
    void FinishOption();
    // The inputs, by type.
    void TextInput(const HtmlToken& tag, ElementCode code);
    void RadioButton(const HtmlToken& tag);
    void CheckBox(const HtmlToken& tag);
    void NameValueInput(const HtmlToken& tag, ElementCode code);
    void ResetButton(const HtmlToken& tag);
    void Picker(const HtmlToken& tag, ElementCode code);
    // The flags of a value and a name, then those present that follow them.
    void PutNameAndValue(const std::string* name, HtmlPlace namePlace, const std::string* value);
    // Tables and images.
    void Table(const HtmlToken& tag);
    void TableRow(const HtmlToken& tag);
    void Caption(const HtmlToken& tag);
    void DataCell(const HtmlToken& tag) { Cell(tag, ElementCode::DataCell, "td"); }
    void HeaderCell(const HtmlToken& tag) { Cell(tag, ElementCode::HeaderCell, "th"); }
    void Cell(const HtmlToken& tag, ElementCode code, std::string_view name);
    void Image(const HtmlToken& tag);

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

}  // namespace orvella::page_encoding
