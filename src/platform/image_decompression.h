#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/window.h"

namespace orvella {

// Image decompression in the manner of the handheld's platform: the caller
// hands over a reading callback and gets a bitmap back. GIF (its first
// frame), JPEG, PNG and BMP are read; anything else gives no bitmap.

struct ImageRenderTag;

// Reads up to `size` bytes of the image into `buffer` and returns how many;
// 0 at the end.
using GetImageData = uint32_t (*)(char* buffer, uint32_t size, LPARAM param);
using ImageProgress = void (*)(ImageRenderTag* render, bool complete, LPARAM param);

struct DecompressImageInfo {
    uint32_t dwSize = sizeof(DecompressImageInfo);
    uint8_t* pbBuffer = nullptr;  // the caller's work buffer for reads
    uint32_t dwBufferMax = 0;
    uint32_t dwBufferCurrent = 0;
    HBITMAP* phBM = nullptr;  // receives the new bitmap, or stays null
    ImageRenderTag** ppImageRender = nullptr;
    int32_t iBitDepth = 0;  // of the target device; the bitmap has 32 bits per pixel
    LPARAM lParam = 0;      // passed to the callbacks
    HDC hdc = nullptr;
    int32_t iScale = 100;  // percent
    int32_t iMaxWidth = 0;
    int32_t iMaxHeight = 0;
    GetImageData pfnGetData = nullptr;
    ImageProgress pfnImageProgress = nullptr;
    uint32_t crTransparentOverride = 0xFFFFFFFF;
};

// The most pixels a decoded image may have, before or after scaling: a
// page's picture is small, and a few bytes of a file may declare a huge one.
inline constexpr int64_t kMaxDecodedImagePixels = int64_t{16} << 20;

inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);

// Reads the image through pfnGetData (pbBuffer, of dwBufferMax bytes, is
// where each read lands), decodes it and stores a new bitmap of 32 bits per
// pixel in *phBM, scaled by iScale percent. An image wider than iMaxWidth or
// higher than iMaxHeight after scaling, one of more than
// kMaxDecodedImagePixels before or after scaling, a format not listed above,
// damaged data or more than 64 MiB of data give no bitmap and E_FAIL; the
// size is known from the image's header before any pixel is decoded. A limit
// of 0 sets none. Transparent pixels are laid on white; crTransparentOverride
// is not used.
int32_t DecompressImageIndirect(DecompressImageInfo* info);

}  // namespace orvella
