#pragma once

#include <cstdint>

namespace orvella {

// Message numbers of the windows and controls the program uses, as the
// handheld's platform numbered them.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_USER = 0x0400;

// WM_ACTIVATE's wParam.
inline constexpr uint32_t WA_INACTIVE = 0;
inline constexpr uint32_t WA_ACTIVE = 1;

// WM_COMMAND: the low 16 bits of wParam are the command or control id, the
// high 16 bits the notification code (1 for an accelerator); lParam is the
// control's window, or 0.
inline constexpr uint32_t BN_CLICKED = 0;

// Buttons, radio buttons included.
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_CLICK = 0x00F5;

// Edit fields.
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;

// Month calendar: lParam the address of a SYSTEMTIME.
inline constexpr uint32_t MCM_FIRST = 0x1000;
inline constexpr uint32_t MCM_GETCURSEL = MCM_FIRST + 1;
inline constexpr uint32_t MCM_SETCURSEL = MCM_FIRST + 2;

// Date and time picker: lParam the address of a SYSTEMTIME, or of the
// zero-terminated format for DTM_SETFORMATW.
inline constexpr uint32_t DTM_FIRST = 0x1000;
inline constexpr uint32_t DTM_GETSYSTEMTIME = DTM_FIRST + 1;
inline constexpr uint32_t DTM_SETSYSTEMTIME = DTM_FIRST + 2;
inline constexpr uint32_t DTM_SETFORMATW = DTM_FIRST + 50;

// Toolbar buttons of the menu bar: wParam the command id, lParam 1 to
// enable, 0 to disable.
inline constexpr uint32_t TB_ENABLEBUTTON = WM_USER + 1;
// wParam the number of images, lParam the address of a TBADDBITMAP.
inline constexpr uint32_t TB_ADDBITMAP = WM_USER + 19;
// wParam the number of buttons, lParam the address of the first TBBUTTON.
inline constexpr uint32_t TB_ADDBUTTONSW = WM_USER + 68;

// The low and high 16 bits of a message parameter, and the two put together.
inline constexpr uint32_t LOWORD(uintptr_t value) {
    return static_cast<uint32_t>(value & 0xFFFF);
}
inline constexpr uint32_t HIWORD(uintptr_t value) {
    return static_cast<uint32_t>((value >> 16) & 0xFFFF);
}
inline constexpr uintptr_t MAKEWPARAM(uint32_t low, uint32_t high) {
    return (uintptr_t{low} & 0xFFFF) | ((uintptr_t{high} & 0xFFFF) << 16);
}
inline constexpr intptr_t MAKELPARAM(uint32_t low, uint32_t high) {
    return static_cast<intptr_t>(MAKEWPARAM(low, high));
}

}  // namespace orvella
