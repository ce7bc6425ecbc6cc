#pragma once

// The values a platform control keeps beside its window, and the reports of
// windows to the display. For the platform's own sources only.

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "platform/display_sink.h"
#include "platform/last_error.h"
#include "platform/window.h"

namespace orvella {

// Posted by SetForegroundWindow to a window of another thread: DefWindowProc
// brings the window forward on its own thread; a window that stands for
// another process's (the running instance's) passes the request on. Above
// the program's range (WM_USER to 0xBFFF), so no program message is taken
// for it.
inline constexpr uint32_t WM_PLATFORM_FOREGROUND = 0xC000;

// Kept in the window's record and used only on the window's own thread; it
// goes when the window goes.
class WindowState {
  public:
    virtual ~WindowState() = default;
    // Sets the kind's own fields of the snapshot.
    virtual void Describe(ShownWindow& shown) const = 0;

    // The placement in dialog units, for windows made from a dialog template.
    std::optional<RECT> templateBox;
};

// Keeps `state` with the window; false when the window is gone or belongs to
// another thread.
bool AttachWindowState(HWND window, std::shared_ptr<WindowState> state);

// The window's state when the calling thread owns the window; null otherwise.
std::shared_ptr<WindowState> AnyWindowState(HWND window);

// Attaches a new state to the window, as a control's answer to WM_CREATE:
// 0, or -1 to refuse the window when there is no memory for it.
template <typename State, typename... Arguments>
LRESULT AttachNewWindowState(HWND window, Arguments&&... arguments) {
    try {
        return AttachWindowState(window,
                                 std::make_shared<State>(std::forward<Arguments>(arguments)...))
                   ? 0
                   : -1;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

template <typename State>
std::shared_ptr<State> WindowStateOf(HWND window) {
    return std::dynamic_pointer_cast<State>(AnyWindowState(window));
}

// Hands a snapshot of the window to the display sink, if one is installed
// and the calling thread owns the window. Call with no platform lock held.
void ReportWindow(HWND window);
// Tells the display sink that the windows are gone.
void ReportForgotten(std::span<const HWND> windows);

}  // namespace orvella
