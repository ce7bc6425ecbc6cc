#pragma once

#include <functional>
#include <thread>

#include "platform/message_queue.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace orvella {

// The procedure of a test window: a function kept by the test, which must
// outlive the window. It runs on the window's thread only.
using TestHandler = std::function<LRESULT(HWND, uint32_t, WPARAM, LPARAM)>;

inline LRESULT ForwardToTestHandler(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        SetWindowLongPtr(window, GWLP_USERDATA, lParam);
    }
    auto* handler = reinterpret_cast<TestHandler*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (handler != nullptr && *handler) {
        return (*handler)(window, message, wParam, lParam);
    }
    return DefWindowProc(window, message, wParam, lParam);
}

inline constexpr char16_t kTestWindowClass[] = u"OrvellaTestWindow";

// A window of the calling thread whose messages go to `handler`; an empty
// handler leaves every message to DefWindowProc.
inline HWND CreateTestWindow(TestHandler& handler, HWND parent = nullptr, uint32_t controlId = 0,
                             uint32_t style = 0, WideStringView text = u"") {
    // Registered by whichever test comes first; later calls fail harmlessly.
    RegisterClass({kTestWindowClass, &ForwardToTestHandler});
    return CreateWindow(kTestWindowClass, text, style, parent, controlId, &handler);
}

// Returns once the thread owning `window` handles sent messages, which in
// these tests proves it is waiting inside SendMessage, its own message
// already queued for the other thread.
inline void WaitUntilHandlingSentMessages(HWND window) {
    std::thread([window] { SendMessage(window, WM_USER, 0, 0); }).join();
}

}  // namespace orvella
