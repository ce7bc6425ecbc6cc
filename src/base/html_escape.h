#pragma once

#include <cstdint>

namespace orvella {

// Where generated markup puts a text, and so which of its characters would
// be read as markup there.
enum class HtmlPlace : uint8_t {
    Text,         // between tags
    QuotedValue,  // an attribute value in double quotes
    AnyQuoted,    // between tags or in a value in either kind of quotes
    BareValue,    // an attribute value without quotes, which whitespace ends
};

// The character reference that keeps `c` from being read as markup in
// `place`, or nullptr where it may stand as it is.
const char* HtmlReference(char32_t c, HtmlPlace place);

}  // namespace orvella
