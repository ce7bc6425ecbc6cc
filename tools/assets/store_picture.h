#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"

namespace orvella {

// A black-and-white picture: one byte per pixel, 1 black and 0 white, rows
// top first.
struct StorePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool Black(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)] != 0; }
};

// The largest width and height a picture may have. Palm screens are 160
// pixels wide; this leaves room and keeps every bitmap far below the 65535
// bytes a record can hold.
inline constexpr int kMaxPictureSide = 1024;

// Reads a picture written as plain PBM ("P1"), held to one row per line so
// that the text reads as the picture:
//
//   P1
//   # a comment runs to the end of its line
//   4 2
//   0110
//   1001
//
// The magic, the width and the height come first (on one line or several);
// then every line that is not blank or a comment is one row of exactly
// `width` pixels, '1' black and '0' white, which may be separated by spaces.
// There must be exactly `height` such lines. False, with `picture` untouched
// and `error` naming the line ("line 5: row 2 has 31 pixels, not 32"), when
// the text is anything else.
bool ParsePbm(std::string_view text, StorePicture& picture, std::string& error);

// The picture as an uncompressed 1-bit Palm bitmap: a 16-byte big-endian
// header (width, height, row bytes, flags 0, pixel size 1, seven zero bytes)
// and the rows, the leftmost pixel in the highest bit, 1 black, each row
// padded with white to an even number of bytes.
std::vector<uint8_t> MakeOneBitPalmBitmap(const StorePicture& picture);

// The BMP file the viewer makes of the picture: the Palm bitmap above put
// through the viewer's own conversion. False, with `out` empty, only when
// the conversion refuses the bitmap.
bool MakeStoreBmp(const StorePicture& picture, ByteBuffer& out);

}  // namespace orvella
