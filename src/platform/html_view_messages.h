#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/window_messages.h"

namespace orvella {

// Messages of the HTML view control, as the program sends or posts them.
inline constexpr uint32_t DTM_ADDTEXTW = WM_USER + 102;
inline constexpr uint32_t DTM_SETIMAGE = WM_USER + 103;
inline constexpr uint32_t DTM_ENDOFSOURCE = WM_USER + 104;
inline constexpr uint32_t DTM_ENABLESHRINK = WM_USER + 107;
inline constexpr uint32_t DTM_IMAGEFAIL = WM_USER + 109;
inline constexpr uint32_t DTM_ZOOMLEVEL = WM_USER + 116;

// Notification codes the view sends its parent with WM_NOTIFY.
inline constexpr uint32_t NM_HOTSPOT = WM_USER + 101;
inline constexpr uint32_t NM_INLINE_IMAGE = WM_USER + 102;
inline constexpr uint32_t NM_TITLE = WM_USER + 104;
inline constexpr uint32_t NM_CONTEXTMENU = WM_USER + 107;

// The common header of a notification (WM_NOTIFY's lParam points at a
// record that begins with it): the sender, its control id, the code.
struct NMHDR {
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    uint32_t code = 0;
};

// The view's notification record. The texts are zero-terminated and valid
// only while the notification is handled; a null text is absent.
struct NM_HTMLVIEW {
    NMHDR hdr;
    const char16_t* szTarget = nullptr;
    const char16_t* szData = nullptr;
    uint32_t dwCookie = 0;
};

// The answer to an inline image (DTM_SETIMAGE, lParam its address).
struct INLINEIMAGEINFO {
    uint32_t dwCookie = 0;
    int32_t iOrigHeight = 0;
    int32_t iOrigWidth = 0;
    HBITMAP hbm = nullptr;
    uint32_t bOwnBitmap = 0;  // 1: the view owns the bitmap from then on and deletes it
};

}  // namespace orvella
