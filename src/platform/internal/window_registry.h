#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/last_error.h"
#include "platform/window.h"

// The state shared by windows and message queues. Private to the platform.
namespace orvella {

// What a platform control keeps beside its window (internal/window_state.h).
class WindowState;

// A thread's queue of posted and sent messages (message_queue.cpp).
struct ThreadQueue;

// The calling thread's queue, made on first use; null only when it could not
// be made for want of memory.
std::shared_ptr<ThreadQueue> CurrentThreadQueue();

// Removes from the calling thread's queue the posted messages of windows that
// are gone, and answers 0 to the messages sent to them. Called after the
// calling thread destroyed windows; takes the registry's lock, then the
// queue's.
void DropMessagesOfDeadWindows();

struct WindowRecord {
    WindowProcedure procedure = nullptr;
    std::shared_ptr<ThreadQueue> owner;
    uint32_t ownerThreadId = 0;
    HWND parent = nullptr;
    uint32_t style = 0;
    uint32_t controlId = 0;
    intptr_t userData = 0;
    WideString text;
    // In the order of siblings on the screen, the topmost first.
    std::vector<HWND> children;
    // The top-level window that owns this one, for dialogs and message boxes.
    HWND ownerWindow = nullptr;
    // The program's placement, in pixels relative to the parent (the screen
    // for a top-level window).
    RECT box;
    // Where the display last showed the window on the screen, if it did.
    RECT shownBox;
    bool hasShownBox = false;
    // A platform control's own values, used only on the owning thread; null
    // for windows of the program's classes.
    std::shared_ptr<WindowState> state;
    // Set once DestroyWindow began on it: the window still exists while its
    // WM_DESTROY runs, but takes no new children and is not destroyed twice.
    bool destroying = false;
};

// Classes and windows, under one lock. The lock is never held while a window
// procedure runs, so procedures may create, destroy and message windows.
// Lock order: the registry's lock before any queue's lock.
class WindowRegistry {
  public:
    static WindowRegistry& Instance();

    bool AddClass(const WindowClass& windowClass);
    // Adds a window of the class with the record's other fields, as a child
    // of record.parent when that is set. Null, with the last error set, when
    // the class is unknown, the parent is gone or being destroyed, or the
    // parent belongs to another thread.
    HWND Add(WideStringView className, WindowRecord record);

    // Calls visit(record) under the lock; false, with the last error set to
    // ERROR_INVALID_WINDOW_HANDLE, when there is no such window. `visit` must
    // not call a window procedure or re-enter the registry.
    template <typename Visit>
    bool With(HWND window, Visit&& visit) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = windows_.find(window);
        if (found == windows_.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        visit(found->second);
        return true;
    }

    // A child of `parent` whose destruction has not begun, marked as begun
    // now; null when there is none left.
    HWND TakeChildToDestroy(HWND parent);
    // The child of `parent` with the control id; null, with the last error
    // set, when there is none.
    HWND ChildWithId(HWND parent, uint32_t controlId);
    // The children of `parent`, topmost first; empty when there are none.
    std::vector<HWND> Children(HWND parent);
    // Puts the window first (top) or last among its siblings.
    bool Restack(HWND window, bool top);
    // The deepest, topmost visible window whose shown box holds the point;
    // of top-level windows, the one made last is on top.
    HWND WindowAt(POINT point);
    // Forgets the window and all its descendants.
    void RemoveTree(HWND window);
    // Forgets every window of a thread that ended, and adds their handles to
    // `removed`.
    void RemoveThread(uint32_t threadId, std::vector<HWND>& removed);

    // The registry's lock, for callers that must act on windows and queues
    // together (see DropMessagesOfDeadWindows).
    std::mutex& Mutex() { return mutex_; }
    // Whether the window exists; the caller holds Mutex().
    bool ContainsLocked(HWND window) const { return windows_.contains(window); }

  private:
    void RemoveTreeLocked(HWND window);
    // The deepest visible window under `window` (itself included) whose
    // shown box holds the point.
    HWND WindowAtLocked(HWND window, const WindowRecord& record, POINT point) const;

    std::mutex mutex_;
    std::unordered_map<WideString, WindowProcedure> classes_;
    std::unordered_map<HWND, WindowRecord> windows_;
    // Handles are numbers counted up from here and never given out twice.
    // They step by kHandleStep, so that the lowest bits of a handle are free
    // for the platform's flags (see SetForegroundWindow).
    static constexpr uintptr_t kHandleStep = 4;
    uintptr_t lastHandle_ = 0x10000;
};

// The window's procedure, when the window exists and belongs to the calling
// thread; otherwise null with the last error set.
WindowProcedure OwnProcedure(HWND window);

}  // namespace orvella
