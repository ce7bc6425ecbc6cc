/*
 * Manages windows as records in the shared window registry, and implements their creation,
 * destruction and properties on top of it. CreateWindow adds a record owned by the calling
 * thread's queue and then sends WM_CREATE. DestroyWindow marks the window, sends WM_DESTROY down
 * its tree, removes the tree, drops the messages queued for it and reports the lost windows to the
 * display. Style, position and foreground changes go through ChangeOwnWindow, so only the window's
 * own thread makes them. Reads work from any thread, and changes the display should see end with
 * ReportWindow.
 */
#include "platform/window.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <vector>

#include "platform/internal/bounded_text.h"
#include "platform/internal/system_classes.h"
#include "platform/internal/window_registry.h"
#include "platform/internal/window_state.h"
#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

WindowRegistry& Registry() {
    return WindowRegistry::Instance();
}

// Sends WM_DESTROY to a window already marked as being destroyed, then does
// the same for each of its children, depth first, noting each in
// `destroyed`. A procedure may destroy a child itself meanwhile; that child
// is then gone and is skipped.
void SendDestroyToTree(HWND window, std::vector<HWND>& destroyed) {
    try {
        // The window is noted before its procedure runs, so the list holds parents before their
        // children, in depth-first order.
        destroyed.push_back(window);
    } catch (const std::bad_alloc&) {
        // Only the display's report of this window is lost.
    }
    // A null procedure only skips the message; the children are still walked.
    if (const WindowProcedure procedure = OwnProcedure(window)) {
        procedure(window, WM_DESTROY, 0, 0);
    }
    // Children are taken one at a time rather than from a list made beforehand, so the loop sees
    // whatever the procedures it calls have already destroyed.
    while (const HWND child = Registry().TakeChildToDestroy(window)) {
        SendDestroyToTree(child, destroyed);
    }
}

// The top-level window last brought to the front.
std::atomic<HWND> foregroundWindow{nullptr};

// Where a window goes when CreateWindow is to choose.
RECT PlacementOf(HWND parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Example: a top-level window with CW_USEDEFAULT for x and width gets (0, kTaskBarHeight) to
    // (kScreenWidth, kScreenHeight), filling the screen below the task bar. A child with the same
    // arguments gets an empty box at (0, 0). y is read only when x is given, and height only when
    // width is given.
    RECT box;
    if (x == CW_USEDEFAULT) {
        box.left = 0;
        box.top = parent == nullptr ? kTaskBarHeight : 0;
    } else {
        box.left = x;
        box.top = y;
    }
    if (width == CW_USEDEFAULT) {
        width = parent == nullptr ? kScreenWidth : 0;
        height = parent == nullptr ? kScreenHeight - kTaskBarHeight : 0;
    }
    // Negative sizes are clamped to 0, so a width of -5 gives an empty box at the left edge.
    box.right = box.left + std::max(width, 0);
    box.bottom = box.top + std::max(height, 0);
    return box;
}

// Runs `change` on the record of a window of the calling thread; false, with
// the last error set, for a window that is gone or of another thread.
template <typename Change>
bool ChangeOwnWindow(HWND window, Change&& change) {
    const uint32_t self = GetCurrentThreadId();
    bool mine = false;
    if (!Registry().With(window, [&](WindowRecord& record) {
            mine = record.ownerThreadId == self;
            if (mine) {
                change(record);
            }
        })) {
        return false;
    }
    // Another thread's window is left unchanged and reported as ERROR_ACCESS_DENIED.
    if (!mine) {
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return mine;
}

// Sets or clears style bits of a window of the calling thread; `before`
// tells whether they were all set. Reports the window when they changed.
bool SetStyleBits(HWND window, uint32_t bits, bool set, bool& before) {
    uint32_t old = 0;
    if (!ChangeOwnWindow(window, [&](WindowRecord& record) {
            old = record.style;
            record.style = set ? (record.style | bits) : (record.style & ~bits);
        })) {
        return false;
    }
    // before is true only when every bit was set: bits 0x3 over an old style of 0x1 give false.
    before = (old & bits) == bits;
    // With the single bits used here, the window is reported only when its bit actually flipped.
    if (before != set) {
        ReportWindow(window);
    }
    return true;
}

}  // namespace

bool RegisterClass(const WindowClass& windowClass) {
    // Both RegisterClass and CreateWindow call this, so the system classes exist whichever call
    // comes first.
    RegisterSystemClasses();
    try {
        return Registry().AddClass(windowClass);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

HWND CreateWindow(WideStringView className, WideStringView text, uint32_t style, HWND parent,
                  uint32_t controlId, void* createParam) {
    return CreateWindow(className, text, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, parent, controlId, createParam);
}

HWND CreateWindow(WideStringView className, WideStringView text, uint32_t style, int32_t x,
                  int32_t y, int32_t width, int32_t height, HWND parent, uint32_t controlId,
                  void* createParam) {
    RegisterSystemClasses();
    HWND window = nullptr;
    try {
        WindowRecord record;
        // The window belongs to the calling thread's queue, and no window is made without one.
        record.owner = CurrentThreadQueue();
        if (record.owner == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        record.ownerThreadId = GetCurrentThreadId();
        record.parent = parent;
        record.style = style;
        record.controlId = controlId;
        record.text = WideString(text);
        record.box = PlacementOf(parent, x, y, width, height);
        window = Registry().Add(className, std::move(record));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (window == nullptr) {
        // A null from Add is passed on without setting an error here.
        return nullptr;
    }
    const WindowProcedure procedure = OwnProcedure(window);
    // createParam reaches the procedure directly in lParam.
    const LRESULT answer = procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(createParam));
    // An answer of -1 undoes the creation, including any children the procedure already made.
    if (answer == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // The procedure may have destroyed the window while creating it.
    if (!IsWindow(window)) {
        return nullptr;
    }
    // The display learns of the window only after WM_CREATE has succeeded.
    ReportWindow(window);
    return window;
}

bool DestroyWindow(HWND window) {
    const uint32_t self = GetCurrentThreadId();
    bool mine = false;
    bool underWay = false;
    if (!Registry().With(window, [&](WindowRecord& record) {
            mine = record.ownerThreadId == self;
            underWay = record.destroying;
            if (mine) {
                // The flag is read and set in one access, so among nested calls only the first
                // does the work.
                record.destroying = true;
            }
        })) {
        return false;
    }
    if (!mine) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Destroying a window whose destruction is under way further up this
    // thread's stack (from its own WM_DESTROY, say) has nothing left to do.
    if (underWay) {
        return true;
    }
    std::vector<HWND> destroyed;
    // The order matters: every procedure gets WM_DESTROY while the windows are still registered,
    // then the tree is removed, and only then are the messages queued for the dead windows
    // dropped.
    SendDestroyToTree(window, destroyed);
    Registry().RemoveTree(window);
    DropMessagesOfDeadWindows();
    HWND expected = window;
    // Clears the foreground only when it is this very window; the compare-exchange leaves a
    // different foreground window alone.
    foregroundWindow.compare_exchange_strong(expected, nullptr);
    ReportForgotten(destroyed);
    return true;
}

bool IsWindow(HWND window) {
    // The empty action means that With's result alone says whether the window exists.
    return Registry().With(window, [](const WindowRecord&) {});
}

HWND GetParent(HWND window) {
    HWND parent = nullptr;
    // A gone window gives null, just as a top-level window does.
    Registry().With(window, [&](const WindowRecord& record) { parent = record.parent; });
    return parent;
}

HWND GetDlgItem(HWND parent, uint32_t controlId) {
    return Registry().ChildWithId(parent, controlId);
}

uint32_t GetDlgCtrlID(HWND window) {
    uint32_t controlId = 0;
    // A gone window gives 0, which cannot be told apart from an id of 0.
    Registry().With(window, [&](const WindowRecord& record) { controlId = record.controlId; });
    return controlId;
}

uint32_t GetWindowStyle(HWND window) {
    uint32_t style = 0;
    Registry().With(window, [&](const WindowRecord& record) { style = record.style; });
    return style;
}

uint32_t GetWindowThreadId(HWND window) {
    uint32_t threadId = 0;
    // A gone window gives 0; SetForegroundWindow depends on that to avoid posting to it.
    Registry().With(window, [&](const WindowRecord& record) { threadId = record.ownerThreadId; });
    return threadId;
}

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM lParam) {
    // Handles only WM_CLOSE, the platform's foreground request and WM_SETTEXT; every other message
    // gets 0.
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    // This is the message SetForegroundWindow posts from another thread, so the change is made on
    // the window's own thread.
    if (message == WM_PLATFORM_FOREGROUND) {
        SetForegroundWindow(window);
        return 0;
    }
    if (message != WM_SETTEXT) {
        return 0;
    }
    WideString text;
    try {
        // A null text empties the window's text.
        if (lParam != 0) {
            text = reinterpret_cast<const char16_t*>(lParam);
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Swapped so that the old text is freed after the lock is released.
    if (!Registry().With(window, [&](WindowRecord& record) { record.text.swap(text); })) {
        return 0;
    }
    ReportWindow(window);
    // 1 tells SetWindowText that the text was taken.
    return 1;
}

bool SetWindowText(HWND window, WideStringView text) {
    try {
        // The copy gives a zero-terminated text for the pointer in lParam, and it lives until
        // SendMessage returns. Sending WM_SETTEXT lets the window's procedure handle the change
        // itself.
        const WideString terminated(text);
        return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str())) !=
               0;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

WideString GetWindowText(HWND window) {
    WideString text;
    try {
        Registry().With(window, [&](const WindowRecord& record) { text = record.text; });
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    return text;
}

uint32_t GetWindowText(HWND window, std::span<char16_t> buffer) {
    uint32_t copied = 0;
    if (Registry().With(window, [&](const WindowRecord& record) {
            copied = CopyToBuffer(record.text, buffer);
        })) {
        return copied;
    }
    // 0 is given both for a gone window and for an empty text.
    return 0;
}

intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    intptr_t previous = 0;
    bool known = false;
    if (!Registry().With(window, [&](WindowRecord& record) {
            // Only GWLP_USERDATA is kept. Any other index changes nothing, returns 0 and sets
            // ERROR_INVALID_PARAMETER. This does not go through ChangeOwnWindow, so any thread may
            // set it.
            known = index == GWLP_USERDATA;
            if (known) {
                previous = record.userData;
                record.userData = value;
            }
        })) {
        return 0;
    }
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    return previous;
}

intptr_t GetWindowLongPtr(HWND window, int index) {
    intptr_t value = 0;
    bool known = false;
    if (!Registry().With(window, [&](const WindowRecord& record) {
            known = index == GWLP_USERDATA;
            if (known) {
                value = record.userData;
            }
        })) {
        return 0;
    }
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    return value;
}

bool EnableWindow(HWND window, bool enable) {
    bool wasDisabled = false;
    // WS_DISABLED is set when enable is false; wasDisabled tells whether it was set before.
    if (!SetStyleBits(window, WS_DISABLED, !enable, wasDisabled)) {
        return false;
    }
    // WM_ENABLE is sent only on a change: when a disabled window is enabled (both true), or when
    // an enabled one is disabled (both false).
    if (wasDisabled == enable) {
        SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
    }
    // Returns the earlier disabled state, not success; it is also false when the window is gone or
    // belongs to another thread.
    return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
    bool enabled = false;
    Registry().With(
        window, [&](const WindowRecord& record) { enabled = (record.style & WS_DISABLED) == 0; });
    return enabled;
}

bool ShowWindow(HWND window, int showState) {
    bool wasVisible = false;
    // Any showState other than SW_HIDE shows the window; the result is the earlier visibility,
    // which is also false on failure.
    SetStyleBits(window, WS_VISIBLE, showState != SW_HIDE, wasVisible);
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    // Walked up one window at a time: a parent may go meanwhile, and then the
    // window is gone with it.
    for (HWND current = window; current != nullptr;) {
        bool visible = false;
        if (!Registry().With(current,
                             [&](const WindowRecord& record) {
                                 visible = (record.style & WS_VISIBLE) != 0;
                                 current = record.parent;
                             }) ||
            !visible) {
            return false;
        }
    }
    return true;
}

bool UpdateWindow(HWND window) {
    // Nothing is painted here; it only tells whether the window exists.
    return IsWindow(window);
}

bool GetWindowRect(HWND window, RECT& rect) {
    RECT box;
    HWND parent = nullptr;
    if (!Registry().With(window, [&](const WindowRecord& record) {
            box = record.box;
            parent = record.parent;
        })) {
        return false;
    }
    // Boxes are stored relative to the parent, so each ancestor's offset is added by recursing
    // upward. A child at (5, 5) in a top-level window at (10, 40) comes out at (15, 45).
    RECT origin;
    if (parent != nullptr && !GetWindowRect(parent, origin)) {
        // If an ancestor is gone, the whole call fails.
        return false;
    }
    rect = RECT{box.left + origin.left, box.top + origin.top, box.right + origin.left,
                box.bottom + origin.top};
    return true;
}

bool GetClientRect(HWND window, RECT& rect) {
    // The client area is the whole box moved to (0, 0); no frame is subtracted.
    return Registry().With(window, [&](const WindowRecord& record) {
        rect = RECT{0, 0, record.box.right - record.box.left, record.box.bottom - record.box.top};
    });
}

bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
    const bool restack = (flags & SWP_NOZORDER) == 0;
    // Only HWND_TOP and HWND_BOTTOM are accepted, and only when the z-order is to change.
    if (restack && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    bool resized = false;
    RECT box;
    if (!ChangeOwnWindow(window, [&](WindowRecord& record) {
            box = record.box;
            if ((flags & SWP_NOMOVE) == 0) {
                // A move keeps the old size; a resize below keeps the new left and top.
                box = RECT{x, y, x + (box.right - box.left), y + (box.bottom - box.top)};
            }
            if ((flags & SWP_NOSIZE) == 0) {
                box.right = box.left + std::max(width, 0);
                box.bottom = box.top + std::max(height, 0);
                // True only when a dimension really changes, so a pure move sends no WM_SIZE.
                resized = box.right - box.left != record.box.right - record.box.left ||
                          box.bottom - box.top != record.box.bottom - record.box.top;
            }
            record.box = box;
        })) {
        return false;
    }
    if (restack) {
        Registry().Restack(window, insertAfter == HWND_TOP);
    }
    if (resized) {
        // Width goes in the low word and height in the high word; for example, 240 by 300 gives
        // MAKELPARAM(240, 300).
        SendMessage(window, WM_SIZE, 0,
                    MAKELPARAM(static_cast<uint32_t>(box.right - box.left),
                               static_cast<uint32_t>(box.bottom - box.top)));
    }
    // The window is reported even when nothing changed.
    ReportWindow(window);
    return true;
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
    // SWP_NOZORDER means HWND_TOP is never used for restacking; the last argument is ignored.
    return SetWindowPos(window, HWND_TOP, x, y, width, height, SWP_NOZORDER);
}

bool SetForegroundWindow(HWND window) {
    // The lowest bit asks for the owned windows too, which always come along.
    HWND target = std::bit_cast<HWND>(std::bit_cast<uintptr_t>(window) & ~uintptr_t{1});
    // Climbs to the top-level window, since that is what becomes the foreground.
    for (HWND parent = GetParent(target); parent != nullptr; parent = GetParent(target)) {
        target = parent;
    }
    // Any thread may ask; the window's own thread carries it out, as every
    // change the display sees is made there.
    const uint32_t owner = GetWindowThreadId(target);
    // An owner of 0 means the window is gone; ChangeOwnWindow below then fails for it.
    if (owner != 0 && owner != GetCurrentThreadId()) {
        // The result tells whether the post succeeded, not whether the window came to the front.
        return PostMessage(target, WM_PLATFORM_FOREGROUND, 0, 0);
    }
    if (!ChangeOwnWindow(target, [](WindowRecord&) {})) {
        return false;
    }
    const HWND previous = foregroundWindow.exchange(target);
    // Both the old and the new foreground window are reported, so the display can update both;
    // nothing is reported when the window was already in front.
    if (previous != target) {
        ReportWindow(previous);
        ReportWindow(target);
    }
    return true;
}

HWND GetForegroundWindow() {
    // Any thread may read this; it is null once the foreground window has been destroyed.
    return foregroundWindow.load();
}

}  // namespace orvella
