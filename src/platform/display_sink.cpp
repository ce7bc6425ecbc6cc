/*
 * Keeps the one installed display sink and forwards window reports to it. Each report takes a
 * SinkUse, which reads the sink and counts the call under the slot's mutex, so SetDisplaySink can
 * swap the sink and then block until calls to the old one are done. ReportWindow copies a window's
 * registry record under the registry lock, adds what the attached WindowState describes, and calls
 * the sink after that lock is released. Only the thread that owns a window can report it, attach
 * state to it or read that state.
 */
#include "platform/display_sink.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "platform/internal/immortal.h"
#include "platform/internal/window_registry.h"
#include "platform/internal/window_state.h"
#include "platform/message_queue.h"

namespace orvella {
namespace {

// The installed sink and the calls to it under way, so that a sink being
// replaced is not called any more once SetDisplaySink returns. The lock is
// held only to take or give back a use, never during a call.
struct SinkSlot {
    std::mutex mutex;
    std::condition_variable idle;
    DisplaySink* sink = nullptr;
    int callsUnderWay = 0;
};

SinkSlot& Slot() {
    static Immortal<SinkSlot> slot;
    return slot.value;
}

// One call's use of the sink.
class SinkUse {
  public:
    // A null sink is not counted, so the destructor has nothing to give back in that case.
    SinkUse() {
        SinkSlot& slot = Slot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        sink_ = slot.sink;
        if (sink_ != nullptr) {
            ++slot.callsUnderWay;
        }
    }
    SinkUse(const SinkUse&) = delete;
    SinkUse& operator=(const SinkUse&) = delete;
    ~SinkUse() {
        if (sink_ == nullptr) {
            return;
        }
        SinkSlot& slot = Slot();
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            --slot.callsUnderWay;
        }
        // Notifying after the lock is released wakes a SetDisplaySink waiting for the count to
        // reach zero.
        slot.idle.notify_all();
    }

    DisplaySink* Sink() const { return sink_; }

  private:
    DisplaySink* sink_ = nullptr;
};

}  // namespace

void SetDisplaySink(DisplaySink* sink) {
    SinkSlot& slot = Slot();
    std::unique_lock<std::mutex> lock(slot.mutex);
    // The new sink is stored before the wait, so calls that start from now on use it; the wait
    // lasts until no call is under way on either sink, which means this must not be called from
    // inside a sink call.
    slot.sink = sink;
    slot.idle.wait(lock, [&] { return slot.callsUnderWay == 0; });
}

bool AttachWindowState(HWND window, std::shared_ptr<WindowState> state) {
    const uint32_t self = GetCurrentThreadId();
    bool mine = false;
    // The old state, if any, is let go after the lock.
    std::shared_ptr<WindowState> previous;
    WindowRegistry::Instance().With(window, [&](WindowRecord& record) {
        // Only the owning thread may attach; an unknown window leaves mine false.
        mine = record.ownerThreadId == self;
        if (mine) {
            // The replaced state goes into previous and is destroyed after With returns, outside
            // the registry lock.
            previous = std::exchange(record.state, std::move(state));
        }
    });
    return mine;
}

std::shared_ptr<WindowState> AnyWindowState(HWND window) {
    const uint32_t self = GetCurrentThreadId();
    std::shared_ptr<WindowState> state;
    WindowRegistry::Instance().With(window, [&](const WindowRecord& record) {
        // Another thread's window yields null, as does a window with no state.
        if (record.ownerThreadId == self) {
            state = record.state;
        }
    });
    return state;
}

void ReportWindow(HWND window) {
    const SinkUse use;
    if (use.Sink() == nullptr) {
        return;
    }
    try {
        ShownWindow shown;
        std::shared_ptr<WindowState> state;
        bool mine = false;
        const uint32_t self = GetCurrentThreadId();
        // The record is copied under the registry lock; Describe and the sink call below run after
        // it is released.
        if (!WindowRegistry::Instance().With(window, [&](const WindowRecord& record) {
                mine = record.ownerThreadId == self;
                shown.window = window;
                shown.parent = record.parent;
                shown.owner = record.ownerWindow;
                shown.controlId = record.controlId;
                shown.style = record.style;
                shown.text = record.text;
                shown.box = record.box;
                state = record.state;
            })) {
            return;
        }
        if (!mine) {
            return;
        }
        shown.enabled = (shown.style & WS_DISABLED) == 0;
        shown.visible = (shown.style & WS_VISIBLE) != 0;
        if (state != nullptr) {
            state->Describe(shown);
            shown.templateBox = state->templateBox;
        } else if (shown.parent != nullptr) {
            // A child window without state is not shown.
            return;
        } else {
            // A top-level window without state appears as a main window with an OK button.
            shown.fields.emplace<ShownMainWindow>().okButton = true;
        }
        if (ShownTopLevel* topLevel = shown.TopLevel()) {
            topLevel->foreground = shown.parent == nullptr && GetForegroundWindow() == window;
        }
        use.Sink()->Show(shown);
    } catch (const std::bad_alloc&) {
        // The display misses this change and shows the window's next one.
    }
}

void ReportForgotten(std::span<const HWND> windows) {
    const SinkUse use;
    if (use.Sink() == nullptr) {
        return;
    }
    for (const HWND window : windows) {
        // The whole batch shares one use, so a replacement sink waits until every window in it is
        // forgotten.
        use.Sink()->Forget(window);
    }
}

}  // namespace orvella
