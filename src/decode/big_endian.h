#pragma once

#include <cstdint>

namespace orvella {

// Fields of application files and Palm bitmaps are big-endian and may sit at
// any alignment; these read them byte by byte.
inline uint16_t ReadBig16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadBig32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace orvella
