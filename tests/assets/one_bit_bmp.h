#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvella::testing {

// Reads the fields of a BMP file that the tests look at, and the pixels of a
// 1-bit one through its palette. Valid() is false when the bytes are too few
// for the headers, the palette and the rows that the headers announce.
class OneBitBmp {
  public:
    explicit OneBitBmp(std::span<const uint8_t> bytes) : bytes_(bytes) {
        if (bytes.size() < 62) {
            return;
        }
        fileSize = Little32(2);
        pixelOffset = Little32(10);
        width = static_cast<int32_t>(Little32(18));
        height = static_cast<int32_t>(Little32(22));
        bitsPerPixel = static_cast<uint16_t>(bytes[28] | bytes[29] << 8);
        stride_ = static_cast<size_t>((width + 31) / 32) * 4;
        const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
        valid_ = bytes[0] == 'B' && bytes[1] == 'M' && width > 0 && bitsPerPixel == 1 &&
                 pixelOffset >= 62 && pixelOffset + stride_ * rows <= bytes.size();
    }

    bool Valid() const { return valid_; }

    // Black when the pixel's palette colour is black.
    bool Black(int x, int y) const {
        const size_t row = static_cast<size_t>(height > 0 ? height - 1 - y : y);
        const uint8_t byte = bytes_[pixelOffset + row * stride_ + static_cast<size_t>(x / 8)];
        const size_t index = (byte >> (7 - x % 8)) & 1;
        const uint8_t* colour = bytes_.data() + 54 + 4 * index;
        return colour[0] == 0 && colour[1] == 0 && colour[2] == 0;
    }

    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;
    int32_t width = 0;
    int32_t height = 0;  // positive: rows bottom first
    uint16_t bitsPerPixel = 0;

  private:
    uint32_t Little32(size_t at) const {
        return bytes_[at] | bytes_[at + 1] << 8 | bytes_[at + 2] << 16 |
               static_cast<uint32_t>(bytes_[at + 3]) << 24;
    }

    std::span<const uint8_t> bytes_;
    size_t stride_ = 0;
    bool valid_ = false;
};

}  // namespace orvella::testing
