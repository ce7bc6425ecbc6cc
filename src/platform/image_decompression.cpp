#include "platform/image_decompression.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace orvella {
namespace {

// The most bytes of an image file read: a page's picture is small.
constexpr size_t kMaxImageBytes = size_t{64} << 20;

bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> magic) {
    return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

// Only the formats of the handheld's pages: stb would also read PSD, TGA,
// HDR, PIC and PNM, which a page never names and which widen what hostile
// bytes can reach.
bool IsKnownFormat(std::span<const uint8_t> data) {
    static constexpr std::array<uint8_t, 6> kGif87 = {'G', 'I', 'F', '8', '7', 'a'};
    static constexpr std::array<uint8_t, 6> kGif89 = {'G', 'I', 'F', '8', '9', 'a'};
    static constexpr std::array<uint8_t, 3> kJpeg = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::array<uint8_t, 2> kBmp = {'B', 'M'};
    return StartsWith(data, kGif87) || StartsWith(data, kGif89) || StartsWith(data, kJpeg) ||
           StartsWith(data, kPng) || StartsWith(data, kBmp);
}

// Reads the whole image through the caller's callback and buffer; false
// when the callback claims more than the buffer holds or the image passes
// kMaxImageBytes.
bool ReadAll(DecompressImageInfo& info, std::vector<uint8_t>& data) {
    for (;;) {
        const uint32_t got =
            info.pfnGetData(reinterpret_cast<char*>(info.pbBuffer), info.dwBufferMax, info.lParam);
        if (got == 0) {
            return true;
        }
        if (got > info.dwBufferMax || data.size() + got > kMaxImageBytes) {
            return false;
        }
        info.dwBufferCurrent = got;
        data.insert(data.end(), info.pbBuffer, info.pbBuffer + got);
    }
}

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Transparent pixels are laid on white, the colour behind every picture in
// the view, since the bitmap has no alpha of its own.
uint8_t OnWhite(uint8_t value, uint8_t alpha) {
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

struct Size {
    int64_t width = 0;
    int64_t height = 0;
};

// The size after scaling by `percent`, at least one pixel a side.
Size Scaled(Size size, int32_t percent) {
    return {std::max<int64_t>(1, size.width * percent / 100),
            std::max<int64_t>(1, size.height * percent / 100)};
}

// Whether a bitmap of `size` may be made: the sides are compared first, so
// that their product cannot overflow.
bool WithinLimits(Size size, const DecompressImageInfo& info) {
    if (size.width > kMaxBitmapSide || size.height > kMaxBitmapSide ||
        size.width * size.height > kMaxDecodedImagePixels) {
        return false;
    }
    // A limit of 0 or less sets none.
    return (info.iMaxWidth <= 0 || size.width <= info.iMaxWidth) &&
           (info.iMaxHeight <= 0 || size.height <= info.iMaxHeight);
}

// Makes a top-down 32-bit bitmap of `to` pixels from the RGBA `pixels` of
// `from`, nearest pixel; null when the bitmap cannot be made.
HBITMAP MakeBitmap(const stbi_uc* pixels, Size from, Size to) {
    BITMAPINFO header{};
    header.bmiHeader.biWidth = static_cast<int32_t>(to.width);
    header.bmiHeader.biHeight = -static_cast<int32_t>(to.height);
    header.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(bits);
    for (int64_t y = 0; y < to.height; ++y) {
        const stbi_uc* row = pixels + (y * from.height / to.height) * from.width * 4;
        for (int64_t x = 0; x < to.width; ++x) {
            const stbi_uc* p = row + (x * from.width / to.width) * 4;
            out[0] = OnWhite(p[2], p[3]);
            out[1] = OnWhite(p[1], p[3]);
            out[2] = OnWhite(p[0], p[3]);
            out[3] = 0;
            out += 4;
        }
    }
    return bitmap;
}

HBITMAP Decode(DecompressImageInfo& info) {
    std::vector<uint8_t> data;
    if (!ReadAll(info, data) || !IsKnownFormat(data)) {
        return nullptr;
    }
    const int length = static_cast<int>(data.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header's size is checked before any pixel is decoded: a few bytes
    // may declare a picture of gigabytes.
    if (stbi_info_from_memory(data.data(), length, &width, &height, &channels) == 0 || width <= 0 ||
        height <= 0) {
        return nullptr;
    }
    const Size declared{width, height};
    const Size scaled = Scaled(declared, info.iScale);
    if (declared.width * declared.height > kMaxDecodedImagePixels || !WithinLimits(scaled, info)) {
        return nullptr;
    }
    // Another part of the program may have flipped stb's rows for all
    // threads; this one reads them as stored.
    stbi_set_flip_vertically_on_load_thread(0);
    int decodedWidth = 0;
    int decodedHeight = 0;
    const std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(data.data(), length, &decodedWidth, &decodedHeight, &channels, 4));
    if (!pixels || decodedWidth != width || decodedHeight != height) {
        return nullptr;
    }
    return MakeBitmap(pixels.get(), declared, scaled);
}

}  // namespace

int32_t DecompressImageIndirect(DecompressImageInfo* info) {
    if (info == nullptr || info->dwSize != sizeof(DecompressImageInfo) || info->phBM == nullptr) {
        return E_FAIL;
    }
    *info->phBM = nullptr;
    if (info->pfnGetData == nullptr || info->pbBuffer == nullptr || info->dwBufferMax == 0 ||
        info->iScale <= 0) {
        return E_FAIL;
    }
    HBITMAP bitmap = nullptr;
    try {
        bitmap = Decode(*info);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    if (bitmap == nullptr) {
        return E_FAIL;
    }
    *info->phBM = bitmap;
    if (info->pfnImageProgress != nullptr) {
        info->pfnImageProgress(info->ppImageRender != nullptr ? *info->ppImageRender : nullptr,
                               true, info->lParam);
    }
    return S_OK;
}

}  // namespace orvella
