#pragma once

#include "platform/message_queue.h"
#include "platform/resources.h"

namespace orvella {

// Accelerator tables turn key presses into commands, in the message loop:
//
//     while (GetMessage(msg)) {
//         if (!TranslateAccelerator(msg.hwnd, table, msg)) {
//             TranslateMessage(msg);
//             DispatchMessage(msg);
//         }
//     }
using HACCEL = const AcceleratorTable*;

// The table `id` of the module; null, with ERROR_RESOURCE_NAME_NOT_FOUND,
// when there is none.
HACCEL LoadAccelerators(HINSTANCE instance, uint32_t id);

// When `msg` is a key press (WM_KEYDOWN or WM_SYSKEYDOWN, wParam the
// virtual key) that an FVIRTKEY entry names, with exactly the modifiers
// (Control, Shift, Alt) the entry asks for held down (GetKeyState), or a
// character (WM_CHAR) that an entry without FVIRTKEY names, sends WM_COMMAND
// to `window` with the entry's command in wParam's low 16 bits, 1 in its high
// 16 bits, and lParam 0, and answers true. False otherwise, and for a window
// that does not exist or is disabled: the message is then the caller's to
// dispatch.
bool TranslateAccelerator(HWND window, HACCEL table, const MSG& msg);

}  // namespace orvella
