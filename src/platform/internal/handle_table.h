#pragma once

// Objects named by opaque handles, for the platform's own sources only.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace orvella {

// Handles are numbers that are never reused, so a stale handle can only
// miss; they are never dereferenced. Safe on any thread.
template <typename Handle, typename Object>
class HandleTable {
  public:
    Handle Add(Object object) {
        std::lock_guard lock(mutex_);
        const uintptr_t id = next_++;
        objects_.emplace(id, std::move(object));
        return reinterpret_cast<Handle>(id);
    }
    // Runs `use` on the object under the table's lock; false when there is
    // none.
    template <typename Use>
    bool With(Handle handle, Use&& use) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(reinterpret_cast<uintptr_t>(handle));
        if (found == objects_.end()) {
            return false;
        }
        use(found->second);
        return true;
    }
    bool Find(Handle handle, Object& object) {
        return With(handle, [&](Object& found) { object = found; });
    }
    // Takes the object out of the table; false when there is none.
    bool Remove(Handle handle, Object& object) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(reinterpret_cast<uintptr_t>(handle));
        if (found == objects_.end()) {
            return false;
        }
        object = std::move(found->second);
        objects_.erase(found);
        return true;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<uintptr_t, Object> objects_;
    uintptr_t next_ = 0x1000;
};

}  // namespace orvella
