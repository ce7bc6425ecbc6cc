#include "base/html_escape.h"

namespace orvella {

const char* HtmlReference(char32_t c, HtmlPlace place) {
    const bool bare = place == HtmlPlace::BareValue;
    const bool anyQuoted = place == HtmlPlace::AnyQuoted;
    switch (c) {
        case U'&':
            return "&amp;";
        case U'<':
            return place != HtmlPlace::QuotedValue ? "&lt;" : nullptr;
        case U'"':
            return place != HtmlPlace::Text ? "&quot;" : nullptr;
        case U'>':
            return bare || anyQuoted ? "&gt;" : nullptr;
        case U'\'':
            return bare || anyQuoted ? "&#39;" : nullptr;
        case U'`':
            return bare ? "&#96;" : nullptr;
        case U' ':
            return bare ? "&#32;" : nullptr;
        case U'\t':
            return bare ? "&#9;" : nullptr;
        case U'\n':
            return bare ? "&#10;" : nullptr;
        case U'\f':
            return bare ? "&#12;" : nullptr;
        case U'\r':
            return bare ? "&#13;" : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace orvella
