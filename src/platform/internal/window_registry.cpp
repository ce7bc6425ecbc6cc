#include "platform/internal/window_registry.h"

#include <bit>

#include "platform/message_queue.h"

namespace orvella {
namespace {

// Keeps a value alive to the very end of the process: detached threads may
// still end, and forget their windows, after static objects were destroyed.
template <typename T>
union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    T value;
};

}  // namespace

WindowRegistry& WindowRegistry::Instance() {
    static Immortal<WindowRegistry> registry;
    return registry.value;
}

bool WindowRegistry::AddClass(const WindowClass& windowClass) {
    if (windowClass.procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!classes_.emplace(windowClass.name, windowClass.procedure).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    return true;
}

HWND WindowRegistry::Add(WideStringView className, WindowRecord record) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto windowClass = classes_.find(WideString(className));
    if (windowClass == classes_.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    record.procedure = windowClass->second;
    WindowRecord* parent = nullptr;
    if (record.parent != nullptr) {
        const auto found = windows_.find(record.parent);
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
    const HWND window = std::bit_cast<HWND>(lastHandle_ + 1);
    if (parent != nullptr) {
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
    ++lastHandle_;
    return window;
}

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

void WindowRegistry::RemoveThread(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(windows_,
                  [threadId](const auto& entry) { return entry.second.ownerThreadId == threadId; });
}

WindowProcedure OwnProcedure(HWND window) {
    WindowProcedure procedure = nullptr;
    const uint32_t self = GetCurrentThreadId();
    if (!WindowRegistry::Instance().With(window, [&](const WindowRecord& record) {
            if (record.ownerThreadId == self) {
                procedure = record.procedure;
            }
        })) {
        return nullptr;
    }
    if (procedure == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return procedure;
}

}  // namespace orvella
