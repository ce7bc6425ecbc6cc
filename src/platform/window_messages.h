#pragma once

#include <cstdint>

namespace orvella {

// Message numbers of the windows and controls the program uses, as the
// handheld's platform numbered them.
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_USER = 0x0400;

// Toolbar buttons of the menu bar: wParam the command id, lParam 1 to
// enable, 0 to disable.
inline constexpr uint32_t TB_ENABLEBUTTON = WM_USER + 1;

}  // namespace orvella
