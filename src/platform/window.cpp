#include "platform/window.h"

#include <new>

#include "platform/internal/window_registry.h"
#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

WindowRegistry& Registry() {
    return WindowRegistry::Instance();
}

// Sends WM_DESTROY to a window already marked as being destroyed, then does
// the same for each of its children, depth first. A procedure may destroy a
// child itself meanwhile; that child is then gone and is skipped.
void SendDestroyToTree(HWND window) {
    if (const WindowProcedure procedure = OwnProcedure(window)) {
        procedure(window, WM_DESTROY, 0, 0);
    }
    while (const HWND child = Registry().TakeChildToDestroy(window)) {
        SendDestroyToTree(child);
    }
}

}  // namespace

bool RegisterClass(const WindowClass& windowClass) {
    try {
        return Registry().AddClass(windowClass);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

HWND CreateWindow(WideStringView className, WideStringView text, uint32_t style, HWND parent,
                  uint32_t controlId, void* createParam) {
    HWND window = nullptr;
    try {
        WindowRecord record;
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
        window = Registry().Add(className, std::move(record));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (window == nullptr) {
        return nullptr;
    }
    const WindowProcedure procedure = OwnProcedure(window);
    const LRESULT answer = procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(createParam));
    if (answer == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // The procedure may have destroyed the window while creating it.
    return IsWindow(window) ? window : nullptr;
}

bool DestroyWindow(HWND window) {
    const uint32_t self = GetCurrentThreadId();
    bool mine = false;
    bool underWay = false;
    if (!Registry().With(window, [&](WindowRecord& record) {
            mine = record.ownerThreadId == self;
            underWay = record.destroying;
            if (mine) {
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
    SendDestroyToTree(window);
    Registry().RemoveTree(window);
    DropMessagesOfDeadWindows();
    return true;
}

bool IsWindow(HWND window) {
    return Registry().With(window, [](const WindowRecord&) {});
}

HWND GetParent(HWND window) {
    HWND parent = nullptr;
    Registry().With(window, [&](const WindowRecord& record) { parent = record.parent; });
    return parent;
}

HWND GetDlgItem(HWND parent, uint32_t controlId) {
    return Registry().ChildWithId(parent, controlId);
}

uint32_t GetDlgCtrlID(HWND window) {
    uint32_t controlId = 0;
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
    Registry().With(window, [&](const WindowRecord& record) { threadId = record.ownerThreadId; });
    return threadId;
}

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM lParam) {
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
    return Registry().With(window, [&](WindowRecord& record) { record.text.swap(text); }) ? 1 : 0;
}

bool SetWindowText(HWND window, WideStringView text) {
    try {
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

intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value) {
    intptr_t previous = 0;
    bool known = false;
    if (!Registry().With(window, [&](WindowRecord& record) {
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

}  // namespace orvella
