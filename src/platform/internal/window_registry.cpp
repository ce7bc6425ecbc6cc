/*
 * Keeps the process's window classes and windows in one registry behind a single mutex. A class
 * maps a name to a procedure, and a window maps a handle to a record that holds its parent, its
 * ordered children and its placement. Add resolves the class and the parent and links the new
 * handle into the parent's list of children; RemoveTree and RemoveThread unlink and erase records.
 * Destruction picks children one at a time through TakeChildToDestroy, which marks each so that it
 * is never picked twice. Each public method takes the lock itself, while the private Locked
 * helpers expect the caller to hold it.
 */
#include "platform/internal/window_registry.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform/internal/immortal.h"
#include "platform/message_queue.h"

namespace orvella {

// A function-local static, so the first use from any thread constructs it exactly once.
WindowRegistry& WindowRegistry::Instance() {
    static Immortal<WindowRegistry> registry;
    return registry.value;
}

bool WindowRegistry::AddClass(const WindowClass& windowClass) {
    // A class without a procedure is refused before the lock is taken, so no class ever carries a
    // null procedure.
    if (windowClass.procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A duplicate name fails in emplace and leaves the first registration in place.
    if (!classes_.emplace(windowClass.name, windowClass.procedure).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    return true;
}

HWND WindowRegistry::Add(WideStringView className, WindowRecord record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The map is keyed by WideString, so the view is turned into one for the lookup.
    const auto windowClass = classes_.find(WideString(className));
    if (windowClass == classes_.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The procedure always comes from the class, whatever the caller left in the record.
    record.procedure = windowClass->second;
    WindowRecord* parent = nullptr;
    if (record.parent != nullptr) {
        const auto found = windows_.find(record.parent);
        // A parent marked destroying is refused, so no child is added after its parent's children
        // are being taken for destruction.
        if (found == windows_.end() || found->second.destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // A child is destroyed with its parent, on the parent's thread, so
        // both must belong to the same thread.
        if (found->second.ownerThreadId != record.ownerThreadId) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        parent = &found->second;
    }
    // The handle is only computed here, and lastHandle_ advances only after the record is stored,
    // so a failed insert never uses up a number; after handle H the next is H + 4.
    const HWND window = std::bit_cast<HWND>(lastHandle_ + kHandleStep);
    if (parent != nullptr) {
        // Pushed at the back, so a new child starts at the bottom of its siblings' stacking order.
        parent->children.push_back(window);
    }
    try {
        windows_.emplace(window, std::move(record));
    } catch (...) {
        if (parent != nullptr) {
            parent->children.pop_back();
        }
        throw;
    }
    lastHandle_ += kHandleStep;
    return window;
}

// Repeated calls yield each unmarked child once and then null; the mark is set under the lock, so
// two threads never take the same child.
HWND WindowRegistry::TakeChildToDestroy(HWND parent) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = windows_.find(parent);
    if (found == windows_.end()) {
        return nullptr;
    }
    for (HWND child : found->second.children) {
        const auto record = windows_.find(child);
        if (record != windows_.end() && !record->second.destroying) {
            record->second.destroying = true;
            return child;
        }
    }
    return nullptr;
}

HWND WindowRegistry::ChildWithId(HWND parent, uint32_t controlId) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = windows_.find(parent);
    if (found == windows_.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Children are scanned topmost first, so when ids repeat the topmost child wins.
    for (HWND child : found->second.children) {
        const auto record = windows_.find(child);
        if (record != windows_.end() && record->second.controlId == controlId) {
            return child;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

void WindowRegistry::RemoveTree(HWND window) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    // Only the tree's root is unlinked from its parent. A top-level window's null parent is simply
    // not found, and the descendants' lists go with their records.
    const auto parent = windows_.find(found->second.parent);
    if (parent != windows_.end()) {
        std::erase(parent->second.children, window);
    }
    RemoveTreeLocked(window);
}

void WindowRegistry::RemoveTreeLocked(HWND window) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    // Moved out so that the loop does not read a record being erased.
    const std::vector<HWND> children = std::move(found->second.children);
    windows_.erase(found);
    for (HWND child : children) {
        RemoveTreeLocked(child);
    }
}

std::vector<HWND> WindowRegistry::Children(HWND parent) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = windows_.find(parent);
    // A copy, so the caller can walk it after the lock is released, while windows come and go.
    return found == windows_.end() ? std::vector<HWND>{} : found->second.children;
}

bool WindowRegistry::Restack(HWND window, bool top) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const auto parent = windows_.find(found->second.parent);
    // A top-level window has no list of siblings here, so nothing is reordered and the call
    // succeeds.
    if (parent == windows_.end()) {
        return true;
    }
    std::vector<HWND>& siblings = parent->second.children;
    const auto place = std::find(siblings.begin(), siblings.end(), window);
    if (top) {
        // Moves the window to the front and shifts those above it down by one: A B C with C to the
        // top gives C A B.
        std::rotate(siblings.begin(), place, place + 1);
    } else {
        // Moves the window to the back: A B C with A to the bottom gives B C A.
        std::rotate(place, place + 1, siblings.end());
    }
    return true;
}

HWND WindowRegistry::WindowAt(POINT point) {
    std::lock_guard<std::mutex> lock(mutex_);
    HWND hit = nullptr;
    uintptr_t hitTopLevel = 0;
    for (const auto& [window, record] : windows_) {
        // Handles grow with time, so the largest is the window made last.
        const uintptr_t handle = std::bit_cast<uintptr_t>(window);
        // Children are reached through their top-level window, so they are skipped here. A
        // top-level window older than the current hit lies beneath it, and map order is
        // unspecified, so every top-level window has to be visited.
        if (record.parent != nullptr || (hit != nullptr && handle < hitTopLevel)) {
            continue;
        }
        if (const HWND found = WindowAtLocked(window, record, point)) {
            hit = found;
            hitTopLevel = handle;
        }
    }
    return hit;
}

HWND WindowRegistry::WindowAtLocked(HWND window, const WindowRecord& record, POINT point) const {
    // A hidden or never-shown window hides its whole subtree, because children are tested only
    // inside their parent's box.
    if ((record.style & WS_VISIBLE) == 0 || !record.hasShownBox ||
        !PtInRect(record.shownBox, point)) {
        return nullptr;
    }
    // Children are tried topmost first and the deepest match returns before the window itself.
    for (HWND child : record.children) {
        const auto found = windows_.find(child);
        if (found == windows_.end()) {
            continue;
        }
        if (const HWND deeper = WindowAtLocked(child, found->second, point)) {
            return deeper;
        }
    }
    return window;
}

void WindowRegistry::RemoveThread(uint32_t threadId, std::vector<HWND>& removed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // erase returns the next iterator, so the loop stays valid while records are removed.
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->second.ownerThreadId == threadId) {
            try {
                removed.push_back(it->first);
            } catch (const std::bad_alloc&) {
                // The window is forgotten all the same; only its report is lost.
            }
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
}

WindowProcedure OwnProcedure(HWND window) {
    WindowProcedure procedure = nullptr;
    const uint32_t self = GetCurrentThreadId();
    // The procedure is taken only when the calling thread owns the window; With has already set
    // the last error when the window is gone.
    if (!WindowRegistry::Instance().With(window, [&](const WindowRecord& record) {
            if (record.ownerThreadId == self) {
                procedure = record.procedure;
            }
        })) {
        return nullptr;
    }
    // Classes never carry a null procedure, so null here means the window belongs to another
    // thread.
    if (procedure == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return procedure;
}

}  // namespace orvella
