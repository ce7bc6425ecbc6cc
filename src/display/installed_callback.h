#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace orvella {

// A callback that may be replaced at any time while other threads call it:
// each caller takes the one installed when it looks, which stays alive for
// as long as the caller holds it.
template <typename Function>
class InstalledCallback {
  public:
    // Installs `function`; an empty one uninstalls.
    void Set(Function function) {
        auto installed = function ? std::make_shared<Function>(std::move(function)) : nullptr;
        std::lock_guard lock(mutex_);
        current_ = std::move(installed);
    }

    // The callback installed now; null when none.
    std::shared_ptr<Function> Get() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<Function> current_;
};

}  // namespace orvella
