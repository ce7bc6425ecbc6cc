// Converts arbitrary bytes as a Palm bitmap at its own size, at both icon
// sizes and at a size taken from the first input byte, and checks that every
// result is a complete, self-consistent BMP file or nothing at all.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/big_endian.h"
#include "decode/palm_bitmap.h"

namespace {

uint32_t Little32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Check(std::span<const uint8_t> bitmap, int targetWidth, int targetHeight) {
    orvella::ByteBuffer out;
    if (!orvella::ConvertPalmBitmap(bitmap, out, targetWidth, targetHeight)) {
        if (out.Length() != 0 || out.Capacity() != 0 || out.Block() != nullptr) {
            __builtin_trap();
        }
        return;
    }
    const uint8_t* b = out.Block();
    if (out.Length() != out.Capacity() || out.Length() < 62 ||
        out.Length() > orvella::kMaxBmpBytes || b[0] != 'B' || b[1] != 'M' ||
        Little32(b + 2) != out.Length() || Little32(b + 10) + Little32(b + 34) != out.Length()) {
        __builtin_trap();
    }
    if (targetWidth > 0 && targetHeight > 0 &&
        (Little32(b + 18) != static_cast<uint32_t>(targetWidth) ||
         Little32(b + 22) != static_cast<uint32_t>(targetHeight))) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks an extra target (4-bit width and height, each in
    // steps of 8 pixels, 0 keeping the bitmap's own); the rest is the bitmap,
    // ending exactly where the input ends so an overread is caught.
    const int extraWidth = (data[0] & 0x0F) * 8;
    const int extraHeight = (data[0] >> 4) * 8;
    const std::span<const uint8_t> bitmap(data + 1, size - 1);

    // Bitmaps of millions of pixels at their own size only make every run
    // slow; the unit tests cover them.
    const bool small = bitmap.size() < 4 || uint32_t{orvella::ReadBig16(bitmap.data())} *
                                                    orvella::ReadBig16(bitmap.data() + 2) <=
                                                (1u << 20);
    if (small) {
        Check(bitmap, 0, 0);
    }
    Check(bitmap, orvella::kBigIconWidth, orvella::kBigIconHeight);
    Check(bitmap, orvella::kSmallIconWidth, orvella::kSmallIconHeight);
    Check(bitmap, extraWidth, extraHeight);
    return 0;
}
