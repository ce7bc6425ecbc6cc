#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

// A window of the calling thread that keeps the ids of the commands
// (WM_COMMAND) it gets, and goes at the end of the test.
struct CommandWindow {
    explicit CommandWindow(uint32_t style = 0, WideStringView text = u"")
        : window(CreateTestWindow(handler, nullptr, 0, style, text)) {}
    CommandWindow(const CommandWindow&) = delete;
    CommandWindow& operator=(const CommandWindow&) = delete;
    ~CommandWindow() { DestroyWindow(window); }

    std::vector<uint32_t> commands;
    TestHandler handler = [this](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            commands.push_back(static_cast<uint32_t>(wParam & 0xFFFF));
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND window;
};

// Returns once the thread owning `window` handles sent messages, which in
// these tests proves it is waiting inside SendMessage, its own message
// already queued for the other thread.
inline void WaitUntilHandlingSentMessages(HWND window) {
    std::thread([window] { SendMessage(window, WM_USER, 0, 0); }).join();
}

// Runs `work` on a thread of its own while the calling thread handles the
// messages sent to it, as the program's main thread does, until `work` is
// done.
template <typename Work>
void RunOnOtherThreadWhilePumping(Work&& work) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    while (!done) {
        WaitMessage(std::chrono::milliseconds(1));
    }
    thread.join();
}

// Handles the calling thread's messages, as the program's main thread does,
// until `done` holds or the time is up; false when the time ran out.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            DispatchMessage(msg);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        WaitMessage(std::chrono::milliseconds(5));
    }
}

// Waits, without handling messages (on a thread of its own, or for another
// process), until `holds` does; false when the time ran out.
inline bool WaitFor(const std::function<bool()>& holds,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stops the test process when a test is still running after `limit`: a sent
// message that is never answered would otherwise leave the whole run hanging.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(30))
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "still waiting after %lld s: a message was never answered\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    // Last, so that it starts once the fields above exist.
    std::thread thread_;
};

}  // namespace orvella
