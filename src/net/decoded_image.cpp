#include "net/decoded_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/html_view_messages.h"
#include "platform/image_decompression.h"
#include "platform/message_queue.h"

namespace orvella {
namespace {

constexpr uint32_t kWorkBufferBytes = 1024;
constexpr int32_t kMaxImageSide = 10000;
constexpr float kPalmPageScale = 1.5f;

uint32_t ReadImageData(char* buffer, uint32_t size, LPARAM param) {
    const int fd = static_cast<int>(param);
    if (fd < 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
}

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
    const int fd = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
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
    info.lParam = fd;
    info.hdc = memory.Get();
    info.iScale = 100;
    info.iMaxWidth = kMaxImageSide;
    info.iMaxHeight = kMaxImageSide;
    info.pfnGetData = ReadImageData;
    info.pfnImageProgress = IgnoreProgress;
    info.crTransparentOverride = 0xFFFFFFFF;
    DecompressImageIndirect(&info);
    ::close(fd);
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
    const auto scaledWidth = static_cast<int32_t>(static_cast<float>(w) * factor);
    const auto scaledHeight = static_cast<int32_t>(static_cast<float>(h) * factor);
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
        // Palm pages are laid out for a smaller screen.
        const float factor = palmPage ? kPalmPageScale : 1.0f;
        INLINEIMAGEINFO info;
        info.dwCookie = cookie;
        info.iOrigHeight = static_cast<int32_t>(static_cast<float>(image.Height()) * factor);
        info.iOrigWidth = static_cast<int32_t>(static_cast<float>(image.Width()) * factor);
        info.hbm = image.ScaledCopy(factor);
        info.bOwnBitmap = 1;
        // Without a scaled bitmap the image failed, rather than being shown
        // as nothing.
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
