#include "platform/message_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <new>

#include "platform/internal/user_input_gate.h"
#include "platform/internal/window_registry.h"
#include "platform/internal/window_state.h"
#include "platform/last_error.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {

// A message sent from one thread to a window of another. The sender waits on
// its own queue until `answered` is set.
struct SentMessage {
    MSG msg;
    // The user's action, refused when it reaches a disabled window.
    bool userInput = false;
    std::shared_ptr<ThreadQueue> sender;
    // Guarded by sender->mutex.
    LRESULT result = 0;
    bool answered = false;
    // Set by the handling thread only: ReplyMessage answered it early.
    bool replied = false;
};

// A posted message as the queue holds it.
struct PostedMessage {
    MSG msg;
    // The user's action: checked when the thread takes it (see TakeUserInput).
    bool userInput = false;
};

struct ThreadQueue {
    explicit ThreadQueue(uint32_t id) : threadId(id) {}

    const uint32_t threadId;
    std::mutex mutex;
    // Signalled when a message is posted or sent to the thread, or one the
    // thread sent is answered. Only the thread itself waits on it.
    std::condition_variable wake;
    std::deque<PostedMessage> posted;
    // A list, so that messages can be moved out without allocating.
    std::list<std::shared_ptr<SentMessage>> sent;
    // The thread is gone: nothing more is queued and nothing is answered.
    bool ended = false;
};

namespace {

std::atomic<uint32_t> lastThreadId{0};

void Answer(SentMessage& sent, LRESULT result) {
    ThreadQueue& sender = *sent.sender;
    {
        std::lock_guard<std::mutex> lock(sender.mutex);
        sent.result = result;
        sent.answered = true;
    }
    sender.wake.notify_one();
}

// Ends a thread's part in messaging: its windows die, and whoever still
// waits for it to handle a sent message gets 0 at once. Its windows get no
// WM_DESTROY, since their procedures must not run during the thread's exit.
void EndThread(ThreadQueue& queue) {
    std::vector<HWND> removed;
    WindowRegistry::Instance().RemoveThread(queue.threadId, removed);
    ReportForgotten(removed);
    std::list<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.ended = true;
        unanswered.splice(unanswered.end(), queue.sent);
        queue.posted.clear();
    }
    for (const auto& sent : unanswered) {
        Answer(*sent, 0);
    }
}

class QueueHolder {
  public:
    QueueHolder() = default;
    QueueHolder(const QueueHolder&) = delete;
    QueueHolder& operator=(const QueueHolder&) = delete;
    ~QueueHolder() {
        if (queue_ != nullptr) {
            EndThread(*queue_);
        }
    }

    std::shared_ptr<ThreadQueue> Get() {
        if (queue_ == nullptr) {
            try {
                queue_ = std::make_shared<ThreadQueue>(GetCurrentThreadId());
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return queue_;
    }

  private:
    std::shared_ptr<ThreadQueue> queue_;
};

thread_local QueueHolder threadQueue;
// The message from another thread whose procedure runs on this thread now,
// the innermost one when they nest; null when none.
thread_local SentMessage* handlingSent = nullptr;

// Runs the procedure for a message sent from another thread and answers the
// sender, unless the procedure replied already. A window that is gone by now
// answers 0; the pumping thread's last error is not disturbed by that.
void Handle(SentMessage& sent) {
    const uint32_t lastError = GetLastError();
    const MSG msg = sent.msg;
    LRESULT result = 0;
    const WindowProcedure procedure = OwnProcedure(msg.hwnd);
    if (procedure != nullptr && (!sent.userInput || TakeUserInput(msg))) {
        SentMessage* const outer = handlingSent;
        handlingSent = &sent;
        result = procedure(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        handlingSent = outer;
    } else {
        SetLastError(lastError);
    }
    if (!sent.replied) {
        Answer(sent, result);
    }
}

// Handles the first sent message waiting in the queue, if there is one. The
// queue's lock is held on entry and on return, and released meanwhile.
bool HandleOneSent(ThreadQueue& queue, std::unique_lock<std::mutex>& lock) {
    if (queue.sent.empty()) {
        return false;
    }
    const std::shared_ptr<SentMessage> sent = std::move(queue.sent.front());
    queue.sent.pop_front();
    lock.unlock();
    Handle(*sent);
    lock.lock();
    return true;
}

bool Post(ThreadQueue& queue, const MSG& msg, bool userInput) {
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.ended) {
            return false;
        }
        queue.posted.push_back(PostedMessage{msg, userInput});
    }
    queue.wake.notify_one();
    return true;
}

std::shared_ptr<ThreadQueue> OwnQueueOrFail() {
    std::shared_ptr<ThreadQueue> queue = CurrentThreadQueue();
    if (queue == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return queue;
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentThreadQueue() {
    return threadQueue.Get();
}

void DropMessagesOfDeadWindows() {
    const std::shared_ptr<ThreadQueue> queue = CurrentThreadQueue();
    if (queue == nullptr) {
        return;
    }
    std::list<std::shared_ptr<SentMessage>> dropped;
    {
        // Both locks, so that no message can be queued for a window between
        // its removal and this sweep without being seen here: senders and
        // posters queue under the registry's lock.
        WindowRegistry& registry = WindowRegistry::Instance();
        std::lock_guard<std::mutex> registryLock(registry.Mutex());
        std::lock_guard<std::mutex> queueLock(queue->mutex);
        std::erase_if(queue->posted, [&](const PostedMessage& posted) {
            return posted.msg.hwnd != nullptr && !registry.ContainsLocked(posted.msg.hwnd);
        });
        for (auto it = queue->sent.begin(); it != queue->sent.end();) {
            const auto next = std::next(it);
            if (!registry.ContainsLocked((*it)->msg.hwnd)) {
                dropped.splice(dropped.end(), queue->sent, it);
            }
            it = next;
        }
    }
    for (const auto& sent : dropped) {
        Answer(*sent, 0);
    }
}

uint32_t GetCurrentThreadId() {
    thread_local const uint32_t id = ++lastThreadId;
    return id;
}

namespace {

LRESULT Send(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, bool userInput) {
    const uint32_t self = GetCurrentThreadId();
    WindowRegistry& registry = WindowRegistry::Instance();
    WindowProcedure procedure = nullptr;
    bool local = false;
    if (!registry.With(window, [&](const WindowRecord& record) {
            local = record.ownerThreadId == self;
            procedure = record.procedure;
        })) {
        return 0;
    }
    if (local) {
        if (userInput && !TakeUserInput(MSG{window, message, wParam, lParam})) {
            return 0;
        }
        return procedure(window, message, wParam, lParam);
    }

    std::shared_ptr<SentMessage> sent;
    const std::shared_ptr<ThreadQueue> own = OwnQueueOrFail();
    if (own == nullptr) {
        return 0;
    }
    try {
        sent = std::make_shared<SentMessage>();
        sent->msg = MSG{window, message, wParam, lParam};
        sent->userInput = userInput;
        sent->sender = own;
        bool queued = false;
        // Queued under the registry's lock, so that DestroyWindow's sweep
        // sees it once the window is gone (see DropMessagesOfDeadWindows).
        if (!registry.With(window, [&](const WindowRecord& record) {
                ThreadQueue& target = *record.owner;
                {
                    std::lock_guard<std::mutex> lock(target.mutex);
                    if (target.ended) {
                        return;
                    }
                    target.sent.push_back(sent);
                    queued = true;
                }
                target.wake.notify_one();
            })) {
            return 0;
        }
        if (!queued) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }

    std::unique_lock<std::mutex> lock(own->mutex);
    while (!sent->answered) {
        if (!HandleOneSent(*own, lock)) {
            own->wake.wait(lock);
        }
    }
    return sent->result;
}

bool PostTo(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, bool userInput) {
    const MSG msg{window, message, wParam, lParam};
    try {
        if (window == nullptr) {
            const std::shared_ptr<ThreadQueue> own = OwnQueueOrFail();
            return own != nullptr && Post(*own, msg, userInput);
        }
        bool posted = false;
        if (!WindowRegistry::Instance().With(window, [&](const WindowRecord& record) {
                posted = Post(*record.owner, msg, userInput);
            })) {
            return false;
        }
        if (!posted) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        }
        return posted;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

// Takes the first posted message, skipping the user's input that its window
// refuses; false when none is left. With `remove` false the message stays
// queued (refused input is dropped all the same). The queue's lock is held on
// entry and on return, and released meanwhile.
bool TakePosted(ThreadQueue& queue, std::unique_lock<std::mutex>& lock, bool remove, MSG& msg) {
    while (!queue.posted.empty()) {
        // Only this thread takes messages out, so the first one stays first
        // while the lock is released.
        const PostedMessage first = queue.posted.front();
        if (first.userInput) {
            lock.unlock();
            const bool accepted = remove ? TakeUserInput(first.msg) : AcceptsUserInput(first.msg);
            lock.lock();
            if (!accepted) {
                queue.posted.pop_front();
                continue;
            }
        }
        if (remove) {
            queue.posted.pop_front();
        }
        msg = first.msg;
        return true;
    }
    return false;
}

}  // namespace

LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam, false);
}

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return PostTo(window, message, wParam, lParam, false);
}

LRESULT SendUserInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!AcceptsUserInput(MSG{window, message, wParam, lParam})) {
        return 0;
    }
    return Send(window, message, wParam, lParam, true);
}

bool PostUserInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!AcceptsUserInput(MSG{window, message, wParam, lParam})) {
        return false;
    }
    return PostTo(window, message, wParam, lParam, true);
}

bool ReplyMessage(LRESULT result) {
    SentMessage* const sent = handlingSent;
    if (sent == nullptr || sent->replied) {
        return false;
    }
    sent->replied = true;
    Answer(*sent, result);
    return true;
}

bool GetMessage(MSG& msg) {
    const std::shared_ptr<ThreadQueue> own = OwnQueueOrFail();
    if (own == nullptr) {
        msg = MSG{};
        return false;
    }
    std::unique_lock<std::mutex> lock(own->mutex);
    for (;;) {
        if (HandleOneSent(*own, lock)) {
            continue;
        }
        if (TakePosted(*own, lock, true, msg)) {
            return msg.message != WM_QUIT;
        }
        // Refused input was dropped with the lock released: look again.
        if (!own->sent.empty() || !own->posted.empty()) {
            continue;
        }
        own->wake.wait(lock);
    }
}

bool PeekMessage(MSG& msg, uint32_t removeFlags) {
    const std::shared_ptr<ThreadQueue> own = OwnQueueOrFail();
    if (own == nullptr) {
        return false;
    }
    std::unique_lock<std::mutex> lock(own->mutex);
    while (HandleOneSent(*own, lock)) {
    }
    return TakePosted(*own, lock, (removeFlags & PM_REMOVE) != 0, msg);
}

bool TranslateMessage(const MSG&) {
    return false;
}

LRESULT DispatchMessage(const MSG& msg) {
    if (msg.hwnd == nullptr) {
        return 0;
    }
    const WindowProcedure procedure = OwnProcedure(msg.hwnd);
    return procedure != nullptr ? procedure(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    // Queued like any posted message, so that it comes after those posted
    // before it and cannot be put off by those posted after it.
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

bool WaitMessage(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<ThreadQueue> own = OwnQueueOrFail();
    if (own == nullptr) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    // A timeout beyond what the clock can count waits without end.
    const bool endless = timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                                        Clock::time_point::max() - now);
    const Clock::time_point deadline = endless ? Clock::time_point::max() : now + timeout;
    std::unique_lock<std::mutex> lock(own->mutex);
    bool handled = false;
    bool timedOut = false;
    for (;;) {
        while (HandleOneSent(*own, lock)) {
            handled = true;
        }
        if (!own->posted.empty() || handled || timedOut) {
            return !own->posted.empty();
        }
        if (endless) {
            own->wake.wait(lock);
        } else {
            timedOut = own->wake.wait_until(lock, deadline) == std::cv_status::timeout;
        }
    }
}

}  // namespace orvella
