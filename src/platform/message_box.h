#pragma once

#include <cstdint>

#include "platform/dialog.h"
#include "platform/window.h"

namespace orvella {

// Message box buttons and icons; one of each may be combined.
inline constexpr uint32_t MB_OK = 0x00;
inline constexpr uint32_t MB_OKCANCEL = 0x01;
inline constexpr uint32_t MB_YESNOCANCEL = 0x03;
inline constexpr uint32_t MB_YESNO = 0x04;
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;

// Shows `text` with `caption` ("Error" when empty) and the buttons and icon
// of `type`, modal like a dialog (see DialogBox: the owner's top-level
// window takes no input meanwhile, the thread's messages are handled), and
// returns the answer: IDOK, IDCANCEL, IDYES or IDNO. Escape answers IDCANCEL
// when there is a Cancel button, else IDNO for Yes and No, else IDOK. 0 when
// the box cannot be shown: an owner that is not a window, a button type other
// than those above (ERROR_INVALID_PARAMETER), or no memory; and when WM_QUIT
// ends it, which is posted again.
int MessageBox(HWND owner, WideStringView text, WideStringView caption, uint32_t type);

}  // namespace orvella
