// Decodes arbitrary payloads as pages. One decoder serves the whole run, as
// in the viewer, so closing texts left by one input meet the next.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "decode/page_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvella::PageDecoder decoder;
    orvella::ByteBuffer out;
    decoder.DecodePage(std::span<const uint8_t>(data, size), out);
    const std::string_view html = out.Text();
    if (html.substr(0, 13) != "<HTML><TITLE>" || html.size() < 20 ||
        html.substr(html.size() - 7) != "</HTML>") {
        std::abort();
    }
    return 0;
}
