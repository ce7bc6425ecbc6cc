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
    // The table while its lock is held (see Locked): finds, adds and removes
    // without taking the lock again.
    class View {
      public:
        // The object of the handle; null when there is none. It stays where
        // it is while other objects come and go.
        Object* Find(Handle handle) {
            const auto found = table_.objects_.find(Key(handle));
            return found == table_.objects_.end() ? nullptr : &found->second;
        }
        Handle Add(Object object) {
            const uintptr_t id = table_.next_;
            table_.objects_.emplace(id, std::move(object));
            ++table_.next_;
            return reinterpret_cast<Handle>(id);
        }
        void Remove(Handle handle) { table_.objects_.erase(Key(handle)); }

      private:
        friend class HandleTable;
        explicit View(HandleTable& table) : table_(table) {}
        HandleTable& table_;
    };

    // Runs `use(view)` under the table's lock and returns what it returns,
    // for calls that must look at or change several objects at once. `use`
    // must not call the table itself.
    template <typename Use>
    decltype(auto) Locked(Use&& use) {
        std::lock_guard lock(mutex_);
        View view(*this);
        return use(view);
    }

    Handle Add(Object object) {
        return Locked([&](View& table) { return table.Add(std::move(object)); });
    }
    // Runs `use` on the object under the table's lock; false when there is
    // none.
    template <typename Use>
    bool With(Handle handle, Use&& use) {
        return Locked([&](View& table) {
            Object* found = table.Find(handle);
            if (found == nullptr) {
                return false;
            }
            use(*found);
            return true;
        });
    }
    bool Find(Handle handle, Object& object) {
        return With(handle, [&](Object& found) { object = found; });
    }
    // Takes the object out of the table; false when there is none.
    bool Remove(Handle handle, Object& object) {
        return Locked([&](View& table) {
            Object* found = table.Find(handle);
            if (found == nullptr) {
                return false;
            }
            object = std::move(*found);
            table.Remove(handle);
            return true;
        });
    }

  private:
    static uintptr_t Key(Handle handle) { return reinterpret_cast<uintptr_t>(handle); }

    std::mutex mutex_;
    std::unordered_map<uintptr_t, Object> objects_;
    uintptr_t next_ = 0x1000;
};

}  // namespace orvella
