#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace orvella {

// Bitmaps and device contexts in the manner of the handheld's platform. A
// bitmap is selected into at most one memory device context at a time;
// drawing between contexts copies the pixels of the bitmaps selected into
// them. Handles are never reused; calls on a deleted object fail. Objects
// may be made on one thread and used or deleted on another, but one object
// must not be used by two threads at once.
//
// Failing calls set the last error:
// - ERROR_INVALID_HANDLE: a handle that names no object the call takes
//   (unknown, deleted, of the other kind, or a window's context where a
//   memory context is needed);
// - ERROR_BUSY: a bitmap selected into a context (another one, for
//   SelectObject);
// - ERROR_INVALID_PARAMETER: other arguments the call cannot take (a size of
//   0 or over kMaxBitmapSide, a header, raster operation or index it does not
//   know, the window of another window's context);
// - ERROR_NOT_ENOUGH_MEMORY: pixels over kMaxBitmapBytes, or memory short;
// - ERROR_INVALID_WINDOW_HANDLE: GetDC without a window;
// - ERROR_INSUFFICIENT_BUFFER: GetObject with less room than a BITMAP.
struct BitmapTag;
using HBITMAP = BitmapTag*;
struct DeviceContextTag;
using HDC = DeviceContextTag*;

// The 40-byte header of a device-independent bitmap, as in BMP files.
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: bottom row first; negative: top row first
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;     // 1, 4, 8, 16, 24 or 32
    uint32_t biCompression = 0;  // BI_RGB only
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;  // colour-table entries; 0: all that the bit count allows
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

// A header followed by its colour table (for 1, 4 and 8 bits per pixel).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// What GetObject tells of a bitmap.
struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;  // the pixels of a DIB section; null for other bitmaps
};

// The largest side of a bitmap, and the most bytes its pixels may take: a
// page names the sizes of its pictures, so they must not be able to ask for
// all the memory there is. Image decoding keeps within them too.
inline constexpr int32_t kMaxBitmapSide = 16384;
inline constexpr uint64_t kMaxBitmapBytes = uint64_t{256} << 20;

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int BITSPIXEL = 12;

// A bitmap whose pixels the caller writes in the header's own layout (rows
// of whole 32-bit words, bottom row first unless the height is negative):
// `*bits` receives their address, valid until the bitmap is deleted. Null
// for a header it cannot take (a size of 0 or over kMaxBitmapSide pixels a
// side, more than kMaxBitmapBytes of pixels, a bit count or compression not
// listed above). `section` and `offset` are accepted for the platform's form
// and must be null and 0.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);

// A bitmap of 32 bits per pixel, all black, of the given size (within the
// limits above); null otherwise.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);

// A memory device context, with a 1 x 1 bitmap of its own selected into it.
HDC CreateCompatibleDC(HDC dc);
// Lets the selected bitmap go (the caller still deletes it) and deletes the
// context's own bitmap unless it is selected into another context.
bool DeleteDC(HDC dc);

// Selects the bitmap into the memory context and returns the one selected
// before; null when the bitmap is selected elsewhere (ERROR_BUSY) or either
// handle is unknown.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);

// Copies the source rectangle onto the destination rectangle, scaling to
// the nearest pixel. Only SRCCOPY is known; parts outside the bitmaps are
// left out.
bool StretchBlt(HDC dest, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                HDC source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                int32_t sourceHeight, uint32_t rop);

// Fills a BITMAP (size must be at least its size, else
// ERROR_INSUFFICIENT_BUFFER) and returns the bytes written; 0 for an unknown
// handle.
int GetObject(HBITMAP bitmap, int size, void* out);

// Deletes a bitmap that is not selected into a context (ERROR_BUSY when it
// is).
bool DeleteObject(HBITMAP bitmap);

// The device context of a window's screen: 32 bits per pixel. Every GetDC
// is matched by a ReleaseDC. It has no pixels of its own here: no bitmap is
// selected into it and StretchBlt to or from it fails.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// BITSPIXEL: the bits per pixel of the context's bitmap; 0 for other
// indexes.
int GetDeviceCaps(HDC dc, int index);

// The pixels of a bitmap as 0x00RRGGBB, top row first, for the display.
// False for an unknown handle.
bool ReadBitmapPixels(HBITMAP bitmap, int32_t& width, int32_t& height,
                      std::vector<uint32_t>& pixels);

}  // namespace orvella
