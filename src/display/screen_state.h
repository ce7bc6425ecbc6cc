#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella {

// What the screen shows, as one JSON value per window, and the changes to it
// as each reader of the event stream needs them.
//
// Writers call Set and Remove from any thread, as often as they like (a
// status label may change a thousand times a second). Each reader holds a
// Subscription: its first batch is the whole state; after that it gets at
// most one batch per frame, holding for every entry changed since its last
// batch only the latest value (or its removal), so a fast writer costs a
// reader one batch a frame and the last change always arrives. A change
// after a quiet spell waits kScreenBurstWait for the changes made with it.
// A reader that waits for changes sleeps on a condition variable of its own,
// or, when it polls instead (a server that serves many readers from one
// thread), is called back when a batch may be due: nothing runs while
// nothing changes.
//
//   ScreenState state;
//   state.Set(7, {{"text", "Loading"}});
//   auto reader = state.Subscribe();
//   ScreenBatch batch;
//   reader->Next(batch, std::chrono::seconds(15));  // the whole state
//
// Every Subscription must be gone before its ScreenState.

using ScreenEntryId = uint64_t;

// The pace of batches to one reader: about one display frame.
inline constexpr std::chrono::milliseconds kScreenFrameInterval{16};
// How long the first change after a quiet spell waits for the rest of its
// burst: a handler that sets the status label and then a new document makes
// one batch, which the page draws in one frame, rather than two batches a
// frame apart.
inline constexpr std::chrono::milliseconds kScreenBurstWait{2};

struct ScreenBatch {
    // The whole state: entries not in `changed` are gone.
    bool full = false;
    // The state's version when the batch was taken; it grows with every change.
    uint64_t version = 0;
    // In id order: the entries set since the last batch (or all, when full),
    // with their latest values.
    std::vector<std::pair<ScreenEntryId, std::shared_ptr<const nlohmann::json>>> changed;
    // In id order: the entries removed since the last batch; empty when full.
    std::vector<ScreenEntryId> removed;
};

// Called when a reader may have a batch to take (a change after its last
// batch, or the end). It runs with the state's lock held, from whichever
// thread changed the state: it only signals, and never calls the state.
using ScreenWake = std::function<void()>;

enum class BatchWait {
    Batch,  // the batch is filled
    Idle,   // nothing changed for the time the caller gave
    Ended,  // the state was closed: no more batches come to this reader
};

class ScreenState {
  public:
    class Subscription;

    ScreenState() = default;
    ScreenState(const ScreenState&) = delete;
    ScreenState& operator=(const ScreenState&) = delete;

    // Gives the entry `id` its new value. Setting the value it already has
    // changes nothing and wakes no reader.
    void Set(ScreenEntryId id, nlohmann::json value);
    // Removes the entry `id`, if there is one.
    void Remove(ScreenEntryId id);

    // The current value of `id`, or nullptr.
    std::shared_ptr<const nlohmann::json> Get(ScreenEntryId id) const;
    uint64_t Version() const;

    // A new reader whose batches come at most once per `frame`, and
    // `burstWait` or more after the first change they hold; `wake`, when
    // given, is called as each of its waits may be over.
    std::shared_ptr<Subscription> Subscribe(std::chrono::milliseconds frame = kScreenFrameInterval,
                                            std::chrono::milliseconds burstWait = kScreenBurstWait,
                                            ScreenWake wake = {});

    // Ends every reader at once (a waiting Next returns Ended) and every
    // reader subscribed until Open(); the entries stay.
    void Close();
    void Open();

  private:
    mutable std::mutex mutex_;
    std::map<ScreenEntryId, std::shared_ptr<const nlohmann::json>> entries_;
    uint64_t version_ = 0;
    bool closed_ = false;
    std::vector<Subscription*> subscriptions_;

    // With mutex_ held: `id` changed, so every reader owes it.
    void MarkChanged(ScreenEntryId id);
};

class ScreenState::Subscription {
  public:
    Subscription(ScreenState& state, std::chrono::milliseconds frame,
                 std::chrono::milliseconds burstWait, ScreenWake wake = {});
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Waits for this reader's next batch and fills `batch` with it. The first
    // comes at once and is the whole state; each later one comes a frame or
    // more after the one before and the burst wait or more after the first
    // change it holds, as soon as something changed. Idle when
    // nothing changed within `idle`, Ended once the state is closed.
    BatchWait Next(ScreenBatch& batch, std::chrono::milliseconds idle);

    // Next without waiting: Batch when a batch is due now, Ended once the
    // state is closed, else Idle with `due` set to when the pending changes
    // make one (time_point::max() while nothing changed; the wake callback
    // says when that ends).
    BatchWait Poll(ScreenBatch& batch, std::chrono::steady_clock::time_point& due);

  private:
    friend class ScreenState;

    // With the state's lock held.
    void TakeWhole(ScreenBatch& batch);
    std::chrono::steady_clock::time_point ReadyAt() const;
    void TakeChanges(ScreenBatch& batch);

    ScreenState& state_;
    const std::chrono::milliseconds frame_;
    const std::chrono::milliseconds burstWait_;
    const ScreenWake wakeCallback_;
    // All below under state_.mutex_.
    std::condition_variable wake_;
    std::set<ScreenEntryId> pending_;
    bool sentWhole_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point lastBatch_;
    // When the first of the pending changes was made.
    std::chrono::steady_clock::time_point firstPending_;
};

}  // namespace orvella
