#pragma once

#include "base/text_conversion.h"

namespace orvella {

// Splits a text into tokens separated by any of a set of delimiters. A token
// that begins with a double quote runs to the next double quote, delimiters
// included, and is given without its quotes. The scanner does not own the
// text, which must stay alive and unchanged while it is used.
//
//   TokenScanner scanner(u"name=\"a b\" size=30>", u"< =>");
//   while (const char16_t* token = scanner.Next()) ...  // name, a b, size, 30
class TokenScanner {
  public:
    // Both zero-terminated; null delimiters count as none.
    TokenScanner(const char16_t* text, const char16_t* delimiters);

    // The next token, zero-terminated and valid until the next call, or null
    // when none is left. Consecutive delimiters give no empty tokens, but an
    // empty pair of quotes gives an empty token.
    const char16_t* Next();

    // The last token inside the text: its first character and the character
    // after it (the closing quote of a quoted token).
    const char16_t* TokenStart() const { return tokenStart_; }
    const char16_t* TokenEnd() const { return tokenEnd_; }

  private:
    bool IsDelimiter(char16_t c) const;

    const char16_t* tokenStart_;
    const char16_t* tokenEnd_;
    const char16_t* position_;
    WideString delimiters_;
    WideString token_;
};

}  // namespace orvella
