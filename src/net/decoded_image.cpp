#include "net/decoded_image.h"

#include <fcntl.h>

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/file_io.h"
#include "platform/html_view_messages.h"
#include "platform/image_decompression.h"
#include "platform/message_queue.h"

namespace orvella {
namespace {

constexpr uint32_t kWorkBufferBytes = 1024;
constexpr int32_t kMaxImageSide = 10000;
constexpr float kPalmPageScale = 1.5f;
// The platform's bitmaps have 32 bits per pixel.
constexpr uint64_t kBytesPerPixel = 4;

uint32_t ReadImageData(char* buffer, uint32_t size, LPARAM param) {
    const int fd = static_cast<int>(param);
    if (fd < 0) {
        return 0;
    }
    return static_cast<uint32_t>(ReadFully(fd, buffer, size));
}

int32_t ScaledSide(int32_t side, float factor) {
    return static_cast<int32_t>(static_cast<float>(side) * factor);
}

// `factor`, or the largest factor below it that keeps the scaled bitmap
// within kMaxShownImagePixels.
float FittedFactor(int32_t width, int32_t height, float factor) {
    const auto pixels = [&](float f) {
        return int64_t{ScaledSide(width, f)} * int64_t{ScaledSide(height, f)};
    };
    if (pixels(factor) <= kMaxShownImagePixels) {
        return factor;
    }
    auto fitted =
        static_cast<float>(std::sqrt(static_cast<double>(kMaxShownImagePixels) /
                                     (static_cast<double>(width) * static_cast<double>(height))));
    // The square root may round up by a step.
    while (fitted > 0.0f && pixels(fitted) > kMaxShownImagePixels) {
        fitted = std::nextafter(fitted, 0.0f);
    }
    return fitted;
}

// The bitmaps handed to the view and not yet deleted by it, with their
// bytes, whose total stays within kMaxShownImageBytes. Shared by every
// thread that shows images. The view deletes its bitmaps with DeleteObject
// whenever it likes; a deleted bitmap is noticed at the next count, since
// the platform never gives its handle to another.
class ShownImages {
  public:
    static ShownImages& Instance() {
        static ShownImages images;
        return images;
    }

    // The image scaled by `factor`, counted until the view deletes it; null
    // when it would take the total past the cap or cannot be made.
    HBITMAP Copy(DecodedImage& image, float factor) {
        const uint64_t bytes = static_cast<uint64_t>(ScaledSide(image.Width(), factor)) *
                               static_cast<uint64_t>(ScaledSide(image.Height(), factor)) *
                               kBytesPerPixel;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ForgetDeleted();
            if (bytes > kMaxShownImageBytes - total_) {
                return nullptr;
            }
            // Counted before it is made, so that images made on several
            // threads at once cannot pass the cap together.
            total_ += bytes;
        }
        const HBITMAP copy = image.ScaledCopy(factor);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (copy == nullptr) {
            total_ -= bytes;
        } else {
            held_[copy] = bytes;
        }
        return copy;
    }

  private:
    // Gives back the bytes of the bitmaps the view has deleted.
    void ForgetDeleted() {
        std::erase_if(held_, [this](const auto& entry) {
            BITMAP dimensions;
            if (GetObject(entry.first, sizeof dimensions, &dimensions) != 0) {
                return false;
            }
            total_ -= entry.second;
            return true;
        });
    }

    std::mutex mutex_;
    uint64_t total_ = 0;
    std::unordered_map<HBITMAP, uint64_t> held_;
};

void IgnoreProgress(ImageRenderTag*, bool, LPARAM) {}

// Each image gets a memory context of its own, so that images decoded on
// several threads at once never share one.
class MemoryContext {
  public:
    explicit MemoryContext(HDC dc) : dc_(CreateCompatibleDC(dc)) {}
    ~MemoryContext() {
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
    }
    MemoryContext(const MemoryContext&) = delete;
    MemoryContext& operator=(const MemoryContext&) = delete;
    HDC Get() const { return dc_; }

  private:
    HDC dc_;
};

}  // namespace

DecodedImage::~DecodedImage() {
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
}

bool DecodedImage::LoadFile(HDC dc, WideStringView path) {
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    const FileDescriptor file(::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsOpen()) {
        return false;
    }
    const MemoryContext memory(dc);
    std::vector<uint8_t> work(kWorkBufferBytes, 0);
    DecompressImageInfo info;
    info.dwSize = sizeof info;
    info.pbBuffer = work.data();
    info.dwBufferMax = kWorkBufferBytes;
    info.dwBufferCurrent = 0;
    info.phBM = &bitmap;
    info.ppImageRender = nullptr;
    info.iBitDepth = GetDeviceCaps(dc, BITSPIXEL);
    info.lParam = file.Get();
    info.hdc = memory.Get();
    info.iScale = 100;
    info.iMaxWidth = kMaxImageSide;
    info.iMaxHeight = kMaxImageSide;
    info.pfnGetData = ReadImageData;
    info.pfnImageProgress = IgnoreProgress;
    info.crTransparentOverride = 0xFFFFFFFF;
    DecompressImageIndirect(&info);
    if (bitmap == nullptr) {
        return false;
    }
    BITMAP dimensions;
    GetObject(bitmap, sizeof dimensions, &dimensions);
    width = dimensions.bmWidth;
    height = dimensions.bmHeight;
    return true;
}

HBITMAP DecodedImage::ScaledCopy(float factor) {
    if (bitmap == nullptr) {
        return nullptr;
    }
    const MemoryContext source(nullptr);
    const MemoryContext target(source.Get());
    const HBITMAP previousSource = SelectObject(source.Get(), bitmap);
    BITMAP dimensions;
    GetObject(bitmap, sizeof dimensions, &dimensions);
    const int32_t w = dimensions.bmWidth;
    const int32_t h = dimensions.bmHeight;
    const int32_t scaledWidth = ScaledSide(w, factor);
    const int32_t scaledHeight = ScaledSide(h, factor);
    HBITMAP scaled = CreateCompatibleBitmap(source.Get(), scaledWidth, scaledHeight);
    if (scaled != nullptr) {
        const HBITMAP previousTarget = SelectObject(target.Get(), scaled);
        StretchBlt(target.Get(), 0, 0, scaledWidth, scaledHeight, source.Get(), 0, 0, w, h,
                   SRCCOPY);
        SelectObject(target.Get(), previousTarget);
    }
    SelectObject(source.Get(), previousSource);
    return scaled;
}

void ShowNetworkImage(HWND view, bool palmPage, WideStringView path, uint32_t cookie) {
    DecodedImage image;
    const HDC dc = GetDC(view);
    bool shown = false;
    if (image.LoadFile(dc, path)) {
        // Palm pages are laid out for a smaller screen; no image grows past
        // the pixel cap.
        const float factor =
            FittedFactor(image.Width(), image.Height(), palmPage ? kPalmPageScale : 1.0f);
        INLINEIMAGEINFO info;
        info.dwCookie = cookie;
        info.iOrigHeight = ScaledSide(image.Height(), factor);
        info.iOrigWidth = ScaledSide(image.Width(), factor);
        info.hbm = ShownImages::Instance().Copy(image, factor);
        info.bOwnBitmap = 1;
        // Without a scaled bitmap (none could be made, or the view holds as
        // many bytes of images as it may) the image failed, rather than
        // being shown as nothing.
        if (info.hbm != nullptr) {
            SendMessage(view, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&info));
            shown = true;
        }
    }
    if (!shown) {
        SendMessage(view, DTM_IMAGEFAIL, 0, static_cast<LPARAM>(cookie));
    }
    ReleaseDC(view, dc);
}

}  // namespace orvella
