#pragma once

// Texts cut to what their receiver holds. For the platform's own sources
// only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/text_conversion.h"

namespace orvella {

inline bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// The longest prefix of `text` of at most `maxUnits` code units that does
// not end between the two halves of a surrogate pair.
inline WideStringView PrefixAtCharacterBoundary(WideStringView text, size_t maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    size_t length = maxUnits;
    if (length > 0 && IsHighSurrogate(text[length - 1])) {
        --length;
    }
    return text.substr(0, length);
}

// The zero-terminated text at `text`, of which at most `maxUnits` code units
// are read; null reads as empty.
inline WideStringView ReadTerminated(const char16_t* text, size_t maxUnits) {
    if (text == nullptr) {
        return {};
    }
    size_t length = 0;
    while (length < maxUnits && text[length] != u'\0') {
        ++length;
    }
    return WideStringView(text, length);
}

// Copies as much of `text` as fits into `buffer` with a terminating zero, cut
// at a character boundary; returns the number of code units before the
// zero. An empty buffer is left untouched.
inline uint32_t CopyToBuffer(WideStringView text, std::span<char16_t> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    const WideStringView fitting = PrefixAtCharacterBoundary(text, buffer.size() - 1);
    std::copy(fitting.begin(), fitting.end(), buffer.begin());
    buffer[fitting.size()] = u'\0';
    return static_cast<uint32_t>(fitting.size());
}

}  // namespace orvella
