// The handlers of list and form elements.

#include "encode/internal/page_encoder.h"

#include "base/ascii.h"
#include "encode/internal/attribute_values.h"

namespace orvella::page_encoding {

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
    PutNameAndValue(name, password ? HtmlPlace::BareValue : HtmlPlace::QuotedValue, value);
}

void PageEncoder::PutNameAndValue(const std::string* name, HtmlPlace namePlace,
                                  const std::string* value) {
    body_.Flag(value != nullptr);
    body_.Flag(name != nullptr);
    if (name != nullptr) {
        PutString(*name, namePlace, "<input name>");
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
    PutNameAndValue(name, HtmlPlace::BareValue, value);
}

// A check box never carries text of its own: what follows it on the page stays
// page text, which takes part in formatting like any other.
void PageEncoder::CheckBox(const HtmlToken& tag) {
    const std::string* name = BareName(tag);
    const std::string* value = tag.Attribute("value");
    BeginElement(ElementCode::CheckBox);
    body_.Flag(false);
    body_.Flag(tag.Attribute("checked") != nullptr);
    PutNameAndValue(name, HtmlPlace::BareValue, value);
}

void PageEncoder::NameValueInput(const HtmlToken& tag, ElementCode code) {
    const std::string* name = BareName(tag);
    const std::string* value = tag.Attribute("value");
    BeginElement(code);
    PutNameAndValue(name, HtmlPlace::BareValue, value);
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

}  // namespace orvella::page_encoding
