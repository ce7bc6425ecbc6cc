#pragma once

#include <cstdint>

#include "platform/geometry.h"
#include "platform/message_queue.h"

namespace orvella {

// The user's actions reach the program as messages that the display hands
// to the platform through the calls below (see display_sink.h for which
// action becomes which message). Unlike PostMessage and SendMessage, they
// are refused when the window, or one of its parents, is disabled (a modal
// dialog disables its owner): refused at once, or, when the window is
// disabled by the time its thread takes or handles the message, dropped then.

// Posts the message as the user's input; false when it is refused or the
// window does not exist (ERROR_ACCESS_DENIED for a disabled window).
bool PostUserInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Sends the message as the user's input and returns the answer; 0 when it
// is refused. lParam may point into the caller's memory, as for SendMessage.
LRESULT SendUserInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Virtual-key codes: letters and digits are their upper-case ASCII codes.
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;  // Alt
inline constexpr uint32_t VK_ESCAPE = 0x1B;

// Whether the key was down, as of the last key message of the user that the
// calling thread took (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, as
// user input): negative (the top bit set) while it is down, 0 otherwise.
int16_t GetKeyState(uint32_t virtualKey);

// The point of the last tap or click on the screen, in screen pixels; the
// display sets it before it hands the action on. GetCursorPos gives it
// (0, 0 before any tap); true always.
void SetLastTapPoint(POINT point);
bool GetCursorPos(POINT& point);

// The box, in screen pixels, in which the display showed the window; false
// when the window does not exist. Safe on any thread.
bool SetShownBox(HWND window, const RECT& box);
// The window at the point as the user saw the screen: of the visible windows
// whose shown box holds the point, the deepest; among siblings the topmost
// (the first child), among top-level windows the one made last. Null when
// there is none.
HWND WindowFromPoint(POINT point);

}  // namespace orvella
