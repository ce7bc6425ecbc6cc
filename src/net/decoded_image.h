#pragma once

#include <cstdint>

#include "base/text_conversion.h"
#include "platform/gdi.h"
#include "platform/image_decompression.h"
#include "platform/window.h"

namespace orvella {

// A bitmap handed to the view has at most this many pixels: the decoder's
// own cap, kept after the enlargement of Palm pages too, so that a small
// file declaring a large picture cannot become a bitmap of hundreds of
// megabytes. An image that would pass it is shown at the largest size
// within it.
inline constexpr int64_t kMaxShownImagePixels = kMaxDecodedImagePixels;

// The bitmaps handed to the view and not yet deleted by it (with
// DeleteObject, as it deletes every bitmap it owns) hold at most this many
// bytes together (4 a pixel): one image at the pixel cap, or many smaller
// ones. An image that would pass it is shown as failed until the view
// deletes others; a page of many large images would otherwise need
// gigabytes.
inline constexpr uint64_t kMaxShownImageBytes = uint64_t{64} << 20;

// A downloaded image decoded into a bitmap, for one hand-over to the view.
class DecodedImage {
  public:
    DecodedImage() = default;
    virtual ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    // Decodes the image file at `path` into a bitmap fit for `dc`; false
    // when the file cannot be opened or holds no image the platform reads.
    bool LoadFile(HDC dc, WideStringView path);
    // A new bitmap of the image scaled by `factor` (sizes truncated), owned
    // by the caller; null when there is no image or no bitmap can be made.
    HBITMAP ScaledCopy(float factor);

    int32_t Height() const { return height; }
    int32_t Width() const { return width; }

    int32_t height = 0;
    int32_t width = 0;
    HBITMAP bitmap = nullptr;
};

// Decodes the image file and hands it to the view: DTM_SETIMAGE with the
// image scaled by 1.5 on a Palm page (1.0 otherwise; less where the pixel
// cap demands) and owned by the view from then on, or DTM_IMAGEFAIL with the
// cookie when the file cannot be read or decoded (an empty path included)
// or the view holds kMaxShownImageBytes of images already. Called on worker
// threads; the messages are sent, so they complete on the view's thread.
void ShowNetworkImage(HWND view, bool palmPage, WideStringView path, uint32_t cookie);

}  // namespace orvella
