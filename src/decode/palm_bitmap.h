#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"

namespace orvella {

// Sizes at which the store keeps the two icons of an application: 1-bit BMP
// files of exactly these byte counts.
inline constexpr int kBigIconWidth = 32;
inline constexpr int kBigIconHeight = 22;
inline constexpr uint32_t kBigIconBytes = 150;
inline constexpr int kSmallIconWidth = 15;
inline constexpr int kSmallIconHeight = 9;
inline constexpr uint32_t kSmallIconBytes = 98;

// No converted bitmap may be larger than this; a bigger one yields nothing.
inline constexpr uint32_t kMaxBmpBytes = 64u << 20;

// Converts the first Palm bitmap at the start of `bitmap` (an icon item or an
// image record's payload), plain or scan-line compressed, into a complete BMP
// file in `out`. 1-bit sources give a 1-bit BMP; every other pixel size gives
// a 4-bit BMP with the fixed grey palette (0 white, 1 128-grey, 2 192-grey,
// 3 to 15 black): sizes 0 to 4 store each value as its index; sizes 5 to 8
// (indexed colour) and sizes above 8 (read as 16-bit RGB565) are reduced to
// the four greys by brightness.
//
// A target width or height above 0 replaces the bitmap's own: a larger source
// is cropped to its top-left corner, and pixels the source does not have
// (rows past its height, bytes past its row bytes or past the end of the
// data, rows that compressed data leaves unwritten) come out white.
//
// Never reads outside `bitmap` nor writes outside `out`. Returns true with
// out.Length() == out.Capacity() == the file size; false, with `out` empty,
// when the header is cut short, the bitmap's own width or height is 0 or less
// (whatever the target), or the file would exceed kMaxBmpBytes.
//
//   ByteBuffer bmp;
//   if (ConvertPalmBitmap(item.Bytes(), bmp, kBigIconWidth, kBigIconHeight)) ...
bool ConvertPalmBitmap(std::span<const uint8_t> bitmap, ByteBuffer& out, int targetWidth = 0,
                       int targetHeight = 0);

}  // namespace orvella
