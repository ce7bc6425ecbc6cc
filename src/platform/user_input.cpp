/*
 * Decides whether the user's input may reach a window, and keeps the state that input leaves
 * behind. TakeUserInput first checks the window and each of its parents through the window
 * registry, then notes key presses in a per-thread set that GetKeyState reads. The last tap point
 * is one value shared by all threads under a mutex. Shown boxes are stored in the window records,
 * where WindowFromPoint looks them up.
 */
#include "platform/user_input.h"

#include <bitset>
#include <mutex>

#include "platform/internal/user_input_gate.h"
#include "platform/internal/window_registry.h"
#include "platform/last_error.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The keys down as of the last key message the thread took.
thread_local std::bitset<256> keysDown;

// Guards lastTap, which the display writes and any thread may read.
std::mutex tapMutex;
POINT lastTap;

}  // namespace

bool AcceptsUserInput(const MSG& msg) {
    // Walked up one window at a time: a parent may go meanwhile, and then the
    // window is gone with it.
    for (HWND current = msg.hwnd; current != nullptr;) {
        bool disabled = false;
        if (!WindowRegistry::Instance().With(current, [&](const WindowRecord& record) {
                disabled = (record.style & WS_DISABLED) != 0;
                current = record.parent;
            })) {
            // With gives false when the window is gone, so input to a vanished window, or to one
            // whose ancestor vanished during the walk, is refused.
            return false;
        }
        if (disabled) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    return true;
}

bool TakeUserInput(const MSG& msg) {
    if (!AcceptsUserInput(msg)) {
        return false;
    }
    const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    // Only the four key messages change the set; a wParam of 256 or more is skipped, since
    // bitset::set would throw for it.
    if ((down || up) && msg.wParam < keysDown.size()) {
        keysDown.set(msg.wParam, down);
    }
    return true;
}

int16_t GetKeyState(uint32_t virtualKey) {
    // INT16_MIN has only the top bit set, so a held key reads as negative and any other key, or an
    // out-of-range code, reads as 0.
    return virtualKey < keysDown.size() && keysDown.test(virtualKey) ? INT16_MIN : 0;
}

void SetLastTapPoint(POINT point) {
    std::lock_guard<std::mutex> lock(tapMutex);
    lastTap = point;
}

bool GetCursorPos(POINT& point) {
    std::lock_guard<std::mutex> lock(tapMutex);
    point = lastTap;
    return true;
}

bool SetShownBox(HWND window, const RECT& box) {
    return WindowRegistry::Instance().With(window, [&](WindowRecord& record) {
        record.shownBox = box;
        record.hasShownBox = true;
    });
}

HWND WindowFromPoint(POINT point) {
    return WindowRegistry::Instance().WindowAt(point);
}

}  // namespace orvella
