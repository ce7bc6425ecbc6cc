#include "shell/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace orvella {

std::string TerminalText(std::string_view text) {
    std::string printed;
    printed.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        const bool c1Control = byte == 0xC2 && i + 1 < text.size() &&
                               static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                               static_cast<uint8_t>(text[i + 1]) <= 0x9F;
        char escape[8] = {};
        if (byte == '\\') {
            printed += "\\\\";
        } else if (byte == '\n') {
            printed += "\\n";
        } else if (byte == '\r') {
            printed += "\\r";
        } else if (byte == '\t') {
            printed += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            printed += escape;
        } else if (c1Control) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<uint8_t>(text[++i]));
            printed += escape;
        } else {
            printed += static_cast<char>(byte);
        }
    }
    return printed;
}

}  // namespace orvella
