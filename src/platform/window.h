#pragma once

#include <cstdint>

#include <span>

#include "base/text_conversion.h"
#include "platform/geometry.h"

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

// Window styles the platform itself reads; the low 16 bits belong to the
// window's class.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;

// A position or size that CreateWindow chooses itself.
inline constexpr int32_t CW_USEDEFAULT = INT32_MIN;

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
// The same, placed at x, y with the width and height, in pixels relative to
// the parent (the screen for a window without parent). CW_USEDEFAULT in x
// places a top-level window between the task bar and the foot of the screen
// and a child at 0, 0; in width, it takes that place's size (0 for a child).
HWND CreateWindow(WideStringView className, WideStringView text, uint32_t style, int32_t x,
                  int32_t y, int32_t width, int32_t height, HWND parent, uint32_t controlId,
                  void* createParam);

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
// lParam as the window's text and answers 1; WM_CLOSE destroys the window;
// everything else answers 0.
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Sends WM_SETTEXT, so that the window's procedure sees every change; from
// another thread this waits until the owning thread handles it.
bool SetWindowText(HWND window, WideStringView text);
// The text stored by DefWindowProc; empty for a window that does not exist.
// Safe on any thread.
WideString GetWindowText(HWND window);
// The same into `buffer`, zero-terminated and cut at a character boundary to
// fit; returns the number of code units before the zero (0, with an empty
// buffer left untouched, for a window that does not exist).
uint32_t GetWindowText(HWND window, std::span<char16_t> buffer);

// The program's value kept with a window (GWLP_USERDATA); the previous value
// is returned.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);
intptr_t GetWindowLongPtr(HWND window, int index);

// The calls below change what the screen shows, so only the window's own
// thread may make them (ERROR_ACCESS_DENIED otherwise).

// Enables or disables the window: a disabled window and its children take no
// input from the user (see user_input.h). Sends WM_ENABLE with wParam 1 or 0
// when the state changes. True when the window was disabled before.
bool EnableWindow(HWND window, bool enable);
// Safe on any thread.
bool IsWindowEnabled(HWND window);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
// Shows (any show state but SW_HIDE) or hides the window by its WS_VISIBLE
// style; true when it was visible before.
bool ShowWindow(HWND window, int showState);
// Safe on any thread: whether the window and all its parents are visible.
bool IsWindowVisible(HWND window);
// Nothing is painted here, so there is nothing to update: true for a window.
bool UpdateWindow(HWND window);

// The window's box in pixels on the screen, and its client area (the whole
// box: windows have no frame here), from 0, 0. Safe on any thread.
bool GetWindowRect(HWND window, RECT& rect);
bool GetClientRect(HWND window, RECT& rect);

// Places the window, in pixels relative to its parent (the screen for a
// top-level window). A change of size sends WM_SIZE with wParam 0 and the
// new width and height in lParam's low and high 16 bits. `repaint` is
// accepted for the platform's sake; nothing is painted.
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);

// SetWindowPos's place in the order of siblings (the first child is on top)
// and its flags.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(uintptr_t{1});
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
// Moves and sizes the window like MoveWindow, unless SWP_NOMOVE or
// SWP_NOSIZE say otherwise, and puts it first or last among its siblings
// unless SWP_NOZORDER says otherwise. Only HWND_TOP and HWND_BOTTOM are
// known places in the order (ERROR_INVALID_PARAMETER for others).
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);

// Brings the window's top-level window to the front of the screen. A handle
// with its lowest bit set stands for the same window and the windows it owns,
// which come forward with it anyway: window handles never have that bit set.
// From another thread the request is posted to the window, whose thread
// carries it out when it next takes its messages (the window of another
// instance passes it on to that instance); true when it was posted.
bool SetForegroundWindow(HWND window);
// The top-level window last brought to the front; null before any.
HWND GetForegroundWindow();

}  // namespace orvella
