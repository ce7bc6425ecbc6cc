#include "platform/accelerators.h"

#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

bool Held(uint32_t virtualKey) {
    return GetKeyState(virtualKey) < 0;
}

bool Matches(const ACCEL& entry, const MSG& msg) {
    if ((entry.fVirt & FVIRTKEY) == 0) {
        return msg.message == WM_CHAR && msg.wParam == entry.key;
    }
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.wParam != entry.key) {
        return false;
    }
    return ((entry.fVirt & FCONTROL) != 0) == Held(VK_CONTROL) &&
           ((entry.fVirt & FSHIFT) != 0) == Held(VK_SHIFT) &&
           ((entry.fVirt & FALT) != 0) == Held(VK_MENU);
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE instance, uint32_t id) {
    return FindAcceleratorTable(instance, id);
}

bool TranslateAccelerator(HWND window, HACCEL table, const MSG& msg) {
    if (table == nullptr || !IsWindowEnabled(window)) {
        return false;
    }
    for (const ACCEL& entry : table->entries) {
        if (Matches(entry, msg)) {
            SendMessage(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
            return true;
        }
    }
    return false;
}

}  // namespace orvella
