#pragma once

#include <cstdint>

#include "platform/resources.h"
#include "platform/window.h"

namespace orvella {

// The shell's menu bar at the foot of the screen: the buttons of its menu
// bar resource (each opening a popup of the bar's menu), then toolbar buttons
// with pictures from bitmaps added to it. It is a child of its window, so
// that it goes, and takes no input, with it. The program may put child
// windows of its own on it (the status label, a static).
//
// A pick in one of its menus, or a press on an enabled toolbar button, sends
// WM_COMMAND to the bar's window with the command in wParam (notification
// code 0) and the bar in lParam. The display hands the user's picks and
// presses to the bar as WM_COMMAND (see display_sink.h); the bar passes on
// only commands of its enabled buttons and of its menus.

// Toolbar button states and styles.
inline constexpr uint8_t TBSTATE_CHECKED = 0x01;
inline constexpr uint8_t TBSTATE_ENABLED = 0x04;
inline constexpr uint8_t TBSTATE_HIDDEN = 0x08;
inline constexpr uint8_t TBSTYLE_BUTTON = 0x00;
inline constexpr uint8_t TBSTYLE_SEP = 0x01;
inline constexpr uint8_t TBSTYLE_DROPDOWN = 0x08;
inline constexpr uint8_t TBSTYLE_AUTOSIZE = 0x10;

// A toolbar button for TB_ADDBUTTONSW: its image (an index into the images
// added to the bar, or I_IMAGENONE), its command, state and style. Buttons
// here show no text: dwData and iString are kept for the platform's layout.
struct TBBUTTON {
    int32_t iBitmap = I_IMAGENONE;
    int32_t idCommand = 0;
    uint8_t fsState = 0;
    uint8_t fsStyle = 0;
    uintptr_t dwData = 0;
    intptr_t iString = 0;
};

// A bitmap resource of `hInst` for TB_ADDBITMAP.
struct TBADDBITMAP {
    HINSTANCE hInst = nullptr;
    uint32_t nID = 0;
};

// The side of a toolbar picture: a bitmap of width w holds w / 16 pictures.
inline constexpr int32_t kToolbarImageSize = 16;
// The most buttons one TB_ADDBUTTONSW may add, and a bar may hold: the count
// comes with a pointer, so it bounds what is read.
inline constexpr uint32_t kMaxToolbarButtons = 64;

// Messages (window_messages.h):
// - TB_ADDBITMAP, wParam the number of pictures, lParam a TBADDBITMAP:
//   adds that many pictures of the bitmap, from its left; answers the index
//   of the first, or -1 when the bitmap is unknown or has fewer pictures.
// - TB_ADDBUTTONSW, wParam the count, lParam the first TBBUTTON: adds the
//   buttons after those there; answers 1, or 0 (nothing added) when the
//   count is 0 or the bar would hold more than kMaxToolbarButtons.
// - TB_ENABLEBUTTON, wParam the command, lParam's low 16 bits non-zero to
//   enable: answers 1, or 0 when no button (toolbar or menu bar button) has
//   that command.

// SHCreateMenuBar's record. Flags: SHCMBF_EMPTYBAR makes a bar without
// resource; the others are accepted and change nothing here.
inline constexpr uint32_t SHCMBF_EMPTYBAR = 0x0001;
inline constexpr uint32_t SHCMBF_HIDDEN = 0x0002;
inline constexpr uint32_t SHCMBF_HIDESIPBUTTON = 0x0004;

struct SHMENUBARINFO {
    uint32_t cbSize = sizeof(SHMENUBARINFO);
    HWND hwndParent = nullptr;
    uint32_t dwFlags = 0;
    uint32_t nToolBarId = 0;  // the menu bar resource
    HINSTANCE hInstRes = nullptr;
    uint32_t nBmpId = 0;  // a bitmap to add at once, when not 0
    int32_t cBmpImages = 0;
    HWND hwndMB = nullptr;  // out: the bar
};

// Makes the menu bar of `hwndParent`, a window of the calling thread, from
// menu bar resource nToolBarId of hInstRes and the menu it names, and sets
// hwndMB. False, with the last error set, when the window or the resources
// are missing (ERROR_RESOURCE_NAME_NOT_FOUND) or the bar cannot be made.
bool SHCreateMenuBar(SHMENUBARINFO& info);

// Adds `imageCount` pictures of bitmap `bitmapId` to the bar (TB_ADDBITMAP);
// the pictures must be kToolbarImageSize square. Answers the index of the
// first, or -1.
int32_t CommandBar_AddBitmap(HWND menuBar, HINSTANCE instance, uint32_t bitmapId,
                             int32_t imageCount, int32_t imageWidth, int32_t imageHeight);

}  // namespace orvella
