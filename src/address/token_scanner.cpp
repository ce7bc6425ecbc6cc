#include "address/token_scanner.h"

namespace orvella {

TokenScanner::TokenScanner(const char16_t* text, const char16_t* delimiters)
    : tokenStart_(text),
      tokenEnd_(text),
      position_(text),
      delimiters_(delimiters != nullptr ? delimiters : u"") {}

bool TokenScanner::IsDelimiter(char16_t c) const {
    return delimiters_.find(c) != WideString::npos;
}

const char16_t* TokenScanner::Next() {
    while (*position_ != u'\0' && IsDelimiter(*position_)) {
        ++position_;
    }
    if (*position_ == u'\0') {
        return nullptr;
    }
    bool quoted = *position_ == u'"';
    if (quoted) {
        ++position_;
    }
    tokenStart_ = position_;
    while (*position_ != u'\0' && (quoted ? *position_ != u'"' : !IsDelimiter(*position_))) {
        ++position_;
    }
    tokenEnd_ = position_;
    token_.assign(tokenStart_, tokenEnd_);
    // The terminator (a delimiter or the closing quote) is consumed.
    if (*position_ != u'\0') {
        ++position_;
    }
    return token_.c_str();
}

}  // namespace orvella
