#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi.h"
#include "platform/last_error.h"

namespace orvella {
namespace {

// A stand-in window: the contexts of a window never look inside it.
const HWND kWindow = reinterpret_cast<HWND>(uintptr_t{0x1000});
const HWND kOtherWindow = reinterpret_cast<HWND>(uintptr_t{0x2000});

BITMAPINFO Header(int32_t width, int32_t height, uint16_t bitCount) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bitCount;
    return info;
}

HBITMAP MakeDib(const BITMAPINFO& info, uint32_t usage = DIB_RGB_COLORS) {
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, usage, &bits, nullptr, 0);
}

// Objects of every state a call can be handed: a memory context with a
// bitmap selected, a free bitmap, a window's context, and handles of a
// bitmap and a context that were deleted.
struct Objects {
    Objects() {
        memory = CreateCompatibleDC(nullptr);
        selected = CreateCompatibleBitmap(nullptr, 2, 2);
        own = SelectObject(memory, selected);
        free = CreateCompatibleBitmap(nullptr, 2, 2);
        screen = GetDC(kWindow);
        deletedBitmap = CreateCompatibleBitmap(nullptr, 1, 1);
        deletedContext = CreateCompatibleDC(nullptr);
        EXPECT_TRUE(DeleteObject(deletedBitmap));
        EXPECT_TRUE(DeleteDC(deletedContext));
    }
    ~Objects() {
        EXPECT_EQ(SelectObject(memory, own), selected);
        EXPECT_TRUE(DeleteDC(memory));
        EXPECT_TRUE(DeleteObject(selected));
        EXPECT_TRUE(DeleteObject(free));
        EXPECT_EQ(ReleaseDC(kWindow, screen), 1);
    }
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    HDC memory = nullptr;
    HBITMAP selected = nullptr;
    HBITMAP own = nullptr;
    HBITMAP free = nullptr;
    HDC screen = nullptr;
    HBITMAP deletedBitmap = nullptr;
    HDC deletedContext = nullptr;
};

struct FailureCase {
    const char* name;
    std::function<bool(Objects&)> fails;  // makes the call; true when it failed
    uint32_t error;
};

TEST(GdiLastError, FailingCallsSayWhy) {
    const BITMAPINFO fine = Header(4, 4, 8);
    const FailureCase cases[] = {
        {"DIB section without a header",
         [](Objects&) {
             return CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0) ==
                    nullptr;
         },
         ERROR_INVALID_PARAMETER},
        {"DIB section of no width", [](Objects&) { return MakeDib(Header(0, 4, 32)) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"DIB section too high", [](Objects&) { return MakeDib(Header(1, -16385, 8)) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"DIB section of 2 bits", [](Objects&) { return MakeDib(Header(4, 4, 2)) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"DIB section of palette indexes",
         [&](Objects&) { return MakeDib(fine, DIB_RGB_COLORS + 1) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"DIB section over the pixel cap",
         [](Objects&) { return MakeDib(Header(16384, 16384, 24)) == nullptr; },
         ERROR_NOT_ENOUGH_MEMORY},
        {"compatible bitmap of no width",
         [](Objects&) { return CreateCompatibleBitmap(nullptr, 0, 5) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"compatible bitmap of a negative height",
         [](Objects&) { return CreateCompatibleBitmap(nullptr, 5, -1) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"compatible bitmap over the pixel cap",
         [](Objects&) { return CreateCompatibleBitmap(nullptr, 16384, 16384) == nullptr; },
         ERROR_NOT_ENOUGH_MEMORY},
        {"context like a deleted one",
         [](Objects& o) { return CreateCompatibleDC(o.deletedContext) == nullptr; },
         ERROR_INVALID_HANDLE},
        {"deleting a deleted context", [](Objects& o) { return !DeleteDC(o.deletedContext); },
         ERROR_INVALID_HANDLE},
        {"deleting a window's context", [](Objects& o) { return !DeleteDC(o.screen); },
         ERROR_INVALID_HANDLE},
        {"selecting a deleted bitmap",
         [](Objects& o) { return SelectObject(o.memory, o.deletedBitmap) == nullptr; },
         ERROR_INVALID_HANDLE},
        {"selecting a context as a bitmap",
         [](Objects& o) {
             return SelectObject(o.memory, reinterpret_cast<HBITMAP>(o.memory)) == nullptr;
         },
         ERROR_INVALID_HANDLE},
        {"selecting into a window's context",
         [](Objects& o) { return SelectObject(o.screen, o.free) == nullptr; },
         ERROR_INVALID_HANDLE},
        {"selecting a bitmap selected elsewhere",
         [](Objects& o) {
             const HDC other = CreateCompatibleDC(nullptr);
             const bool failed = SelectObject(other, o.selected) == nullptr;
             EXPECT_TRUE(DeleteDC(other));
             return failed;
         },
         ERROR_BUSY},
        {"an unknown raster operation",
         [](Objects& o) {
             return !StretchBlt(o.memory, 0, 0, 2, 2, o.memory, 0, 0, 2, 2, 0x00EE0086);
         },
         ERROR_INVALID_PARAMETER},
        {"drawing onto a window's context",
         [](Objects& o) {
             return !StretchBlt(o.screen, 0, 0, 2, 2, o.memory, 0, 0, 2, 2, SRCCOPY);
         },
         ERROR_INVALID_HANDLE},
        {"drawing from a deleted context",
         [](Objects& o) {
             return !StretchBlt(o.memory, 0, 0, 2, 2, o.deletedContext, 0, 0, 2, 2, SRCCOPY);
         },
         ERROR_INVALID_HANDLE},
        {"describing a deleted bitmap",
         [](Objects& o) {
             BITMAP object;
             return GetObject(o.deletedBitmap, sizeof(object), &object) == 0;
         },
         ERROR_INVALID_HANDLE},
        {"describing a context as a bitmap",
         [](Objects& o) {
             BITMAP object;
             return GetObject(reinterpret_cast<HBITMAP>(o.memory), sizeof(object), &object) == 0;
         },
         ERROR_INVALID_HANDLE},
        {"describing into too little room",
         [](Objects& o) {
             BITMAP object;
             return GetObject(o.free, sizeof(object) - 1, &object) == 0;
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"describing into nothing",
         [](Objects& o) { return GetObject(o.free, sizeof(BITMAP), nullptr) == 0; },
         ERROR_INVALID_PARAMETER},
        {"deleting a selected bitmap", [](Objects& o) { return !DeleteObject(o.selected); },
         ERROR_BUSY},
        {"deleting a deleted bitmap", [](Objects& o) { return !DeleteObject(o.deletedBitmap); },
         ERROR_INVALID_HANDLE},
        {"a window's context without a window", [](Objects&) { return GetDC(nullptr) == nullptr; },
         ERROR_INVALID_WINDOW_HANDLE},
        {"releasing another window's context",
         [](Objects& o) { return ReleaseDC(kOtherWindow, o.screen) == 0; },
         ERROR_INVALID_PARAMETER},
        {"releasing a memory context", [](Objects& o) { return ReleaseDC(kWindow, o.memory) == 0; },
         ERROR_INVALID_HANDLE},
        {"capabilities of a deleted context",
         [](Objects& o) { return GetDeviceCaps(o.deletedContext, BITSPIXEL) == 0; },
         ERROR_INVALID_HANDLE},
        {"an unknown capability",
         [](Objects& o) { return GetDeviceCaps(o.memory, BITSPIXEL + 1) == 0; },
         ERROR_INVALID_PARAMETER},
        {"the pixels of a deleted bitmap",
         [](Objects& o) {
             int32_t width = 0;
             int32_t height = 0;
             std::vector<uint32_t> pixels;
             return !ReadBitmapPixels(o.deletedBitmap, width, height, pixels);
         },
         ERROR_INVALID_HANDLE},
    };
    Objects objects;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(c.fails(objects));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// A call that succeeds leaves the error of an earlier failure as it was.
TEST(GdiLastError, SucceedingCallsLeaveItAlone) {
    Objects objects;
    SetLastError(ERROR_BUSY);
    const HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 3, 3);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(SelectObject(objects.memory, bitmap), objects.selected);
    EXPECT_TRUE(StretchBlt(objects.memory, 0, 0, 3, 3, objects.memory, 0, 0, 1, 1, SRCCOPY));
    EXPECT_EQ(GetDeviceCaps(objects.screen, BITSPIXEL), 32);
    EXPECT_EQ(SelectObject(objects.memory, objects.selected), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
}

}  // namespace
}  // namespace orvella
