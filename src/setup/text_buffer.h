#pragma once

#include <span>

namespace orvella::setup {

// Leaves the zero-terminated text in `buffer` empty, as every operation of
// setup does with its output buffer when it fails.
inline void ClearText(std::span<char> buffer) {
    if (!buffer.empty()) {
        buffer[0] = '\0';
    }
}

}  // namespace orvella::setup
