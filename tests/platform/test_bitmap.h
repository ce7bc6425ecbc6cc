#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/gdi.h"

namespace orvella {

// A 32-bit bitmap of `width` x `height` pixels, top row first, filled with
// `pixels` (0xRRGGBB, one per pixel, row by row); null when it cannot be made.
inline HBITMAP MakeTestBitmap(int32_t width, int32_t height, std::span<const uint32_t> pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        std::memcpy(bits, pixels.data(), pixels.size_bytes());
    }
    return bitmap;
}

}  // namespace orvella
