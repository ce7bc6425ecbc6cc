#pragma once

#include <cstdint>

#include "base/text_conversion.h"

namespace orvella {

// Windows in the manner of the handheld's platform: a window belongs to the
// thread that created it, has a class whose procedure handles its messages,
// a text, an optional parent and a control id. Handles are never reused and
// stay safe to pass after the window is gone: calls on a destroyed window
// fail and messages to it are dropped.
struct WindowHandleTag;
using HWND = WindowHandleTag*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using WindowProcedure = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

struct WindowClass {
    WideString name;
    WindowProcedure procedure = nullptr;
};

// Index of the value that SetWindowLongPtr keeps for the program.
inline constexpr int GWLP_USERDATA = -21;

// Registers a class under its name; false when the name is taken or there is
// no procedure.
bool RegisterClass(const WindowClass& windowClass);

// Creates a window of a registered class, owned by the calling thread, and
// sends it WM_CREATE with lParam = createParam. A procedure that answers
// WM_CREATE with -1 refuses the window: it is destroyed again and the result
// is null, as it is for an unknown class, a parent that does not exist or is
// being destroyed, or a parent of another thread (children are destroyed with
// their parent, on its thread).
HWND CreateWindow(WideStringView className, WideStringView text, uint32_t style, HWND parent,
                  uint32_t controlId, void* createParam);

// Sends WM_DESTROY to the window, then destroys its children the same way,
// and forgets them all. Only the owning thread may destroy a window. Messages
// posted to the windows are dropped, and threads waiting in SendMessage for
// them get 0 at once. When a thread ends, its windows are forgotten without
// WM_DESTROY.
bool DestroyWindow(HWND window);

bool IsWindow(HWND window);
HWND GetParent(HWND window);
// The child of `parent` with the control id, or null.
HWND GetDlgItem(HWND parent, uint32_t controlId);
uint32_t GetDlgCtrlID(HWND window);
uint32_t GetWindowStyle(HWND window);
// The id of the thread that owns the window (GetCurrentThreadId of that
// thread); 0 when there is no such window.
uint32_t GetWindowThreadId(HWND window);

// The default answers: WM_SETTEXT stores the zero-terminated UTF-16 text at
// lParam as the window's text and answers 1; everything else answers 0.
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Sends WM_SETTEXT, so that the window's procedure sees every change; from
// another thread this waits until the owning thread handles it.
bool SetWindowText(HWND window, WideStringView text);
// The text stored by DefWindowProc; empty for a window that does not exist.
// Safe on any thread.
WideString GetWindowText(HWND window);

// The program's value kept with a window (GWLP_USERDATA); the previous value
// is returned.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);
intptr_t GetWindowLongPtr(HWND window, int index);

}  // namespace orvella
