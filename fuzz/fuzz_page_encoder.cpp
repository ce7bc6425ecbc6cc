// Encodes arbitrary bytes as HTML pages. The encoded page must decode to its
// declared size, leave nothing open on the decoder's stack, and encoding
// what it decodes to must give the same HTML again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/page_decoder.h"
#include "encode/page_encoder.h"

namespace {

std::string Decode(const orvella::EncodedPage& page) {
    orvella::PageDecoder decoder;
    orvella::ByteBuffer out;
    decoder.DecodePage(page.payload, out);
    if (out.Length() != page.decodedSize || decoder.PendingClosers() != 0) {
        std::abort();
    }
    return std::string(out.Text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    // Record numbers for short references, so both kinds of link occur.
    const orvella::ReferenceResolver resolve =
        [](std::string_view value) -> std::optional<uint16_t> {
        if (!value.empty() && value.size() < 3) {
            return static_cast<uint16_t>(value[0]);
        }
        return std::nullopt;
    };
    const std::string once = Decode(orvella::EncodePage(html, resolve));
    const std::string twice = Decode(orvella::EncodePage(once));
    if (Decode(orvella::EncodePage(twice)) != twice) {
        std::abort();
    }
    return 0;
}
