#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/display_sink.h"

namespace orvella {

// A display that keeps every snapshot and every forgotten window, installed
// for as long as it lives.
class RecordingDisplaySink final : public DisplaySink {
  public:
    RecordingDisplaySink() { SetDisplaySink(this); }
    RecordingDisplaySink(const RecordingDisplaySink&) = delete;
    RecordingDisplaySink& operator=(const RecordingDisplaySink&) = delete;
    ~RecordingDisplaySink() override { SetDisplaySink(nullptr); }

    void Show(const ShownWindow& window) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(window);
    }
    void Forget(HWND window) override {
        std::lock_guard<std::mutex> lock(mutex_);
        forgotten_.push_back(window);
    }

    std::vector<ShownWindow> Shown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::vector<HWND> Forgotten() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return forgotten_;
    }
    // The last snapshot of the window, if it was shown.
    std::optional<ShownWindow> Latest(HWND window) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
            if (it->window == window) {
                return *it;
            }
        }
        return std::nullopt;
    }
    // The fields of the kind of the window's last snapshot; null when it was
    // not shown, or is of another kind.
    template <typename Fields>
    std::optional<Fields> LatestAs(HWND window) const {
        const std::optional<ShownWindow> shown = Latest(window);
        const Fields* fields = shown ? shown->As<Fields>() : nullptr;
        return fields == nullptr ? std::nullopt : std::optional<Fields>(*fields);
    }
    // The window of the last snapshot of the kind; null when none came.
    HWND LastOfKind(ShownKind kind) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
            if (it->Kind() == kind) {
                return it->window;
            }
        }
        return nullptr;
    }
    // Waits, from another thread, until a visible window of the kind was
    // shown and not forgotten since, and returns it.
    HWND WaitForVisible(ShownKind kind) const {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
                    if (it->Kind() == kind && it->visible &&
                        std::find(forgotten_.begin(), forgotten_.end(), it->window) ==
                            forgotten_.end()) {
                        return it->window;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

  private:
    mutable std::mutex mutex_;
    std::vector<ShownWindow> shown_;
    std::vector<HWND> forgotten_;
};

}  // namespace orvella
