#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella {

// Maps the value of a link's href or an image's src to the number of a record
// of the same application, or gives nothing when the value is to be kept as
// written (a web address, a name that is no record).
using ReferenceResolver = std::function<std::optional<uint16_t>(std::string_view value)>;

// A page in compressed form, ready to be stored as a page record.
struct EncodedPage {
    std::vector<uint8_t> payload;
    // The number of bytes of HTML that the payload decodes to.
    uint32_t decodedSize = 0;
    // The text of the page's <title>, white space collapsed (Windows-1252);
    // empty when the page has none.
    std::string title;
    // One line per thing the page held that a compressed page cannot carry,
    // such as a tag without an element code ("dropped tag <pre>").
    std::vector<std::string> warnings;
};

// Encodes an HTML page, given as Windows-1252 bytes, into the compressed page
// form: the text of its <title> first, then its body as text codes and
// element codes, every character and number in its shortest code. The reader
// is tolerant: unknown tags are dropped (their text kept) with a warning,
// unclosed elements are closed at the end, entity references become
// Windows-1252 bytes. Never fails; the caller checks the payload's size.
//
//   EncodedPage page = EncodePage("<title>Hi</title><b>there</b>");
EncodedPage EncodePage(std::string_view html, const ReferenceResolver& resolve = {});

}  // namespace orvella
