#include "display/screen_state.h"

#include <algorithm>

namespace orvella {

void ScreenState::Set(ScreenEntryId id, nlohmann::json value) {
    // The value is built outside the lock; readers share it without copying.
    auto shared = std::make_shared<const nlohmann::json>(std::move(value));
    std::lock_guard lock(mutex_);
    auto& slot = entries_[id];
    if (slot && *slot == *shared) {
        return;
    }
    slot = std::move(shared);
    MarkChanged(id);
}

void ScreenState::Remove(ScreenEntryId id) {
    std::lock_guard lock(mutex_);
    if (entries_.erase(id) != 0) {
        MarkChanged(id);
    }
}

std::shared_ptr<const nlohmann::json> ScreenState::Get(ScreenEntryId id) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second;
}

uint64_t ScreenState::Version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

std::shared_ptr<ScreenState::Subscription> ScreenState::Subscribe(
    std::chrono::milliseconds frame, std::chrono::milliseconds burstWait, ScreenWake wake) {
    return std::make_shared<Subscription>(*this, frame, burstWait, std::move(wake));
}

void ScreenState::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Subscription* subscription : subscriptions_) {
        subscription->ended_ = true;
        subscription->wake_.notify_all();
        if (subscription->wakeCallback_) {
            subscription->wakeCallback_();
        }
    }
}

void ScreenState::Open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

void ScreenState::MarkChanged(ScreenEntryId id) {
    ++version_;
    for (Subscription* subscription : subscriptions_) {
        // Only the first change after a batch wakes the reader: the rest join
        // the set it will read anyway.
        const bool wasEmpty = subscription->pending_.empty();
        subscription->pending_.insert(id);
        if (wasEmpty) {
            subscription->firstPending_ = std::chrono::steady_clock::now();
            subscription->wake_.notify_one();
            if (subscription->wakeCallback_) {
                subscription->wakeCallback_();
            }
        }
    }
}

ScreenState::Subscription::Subscription(ScreenState& state, std::chrono::milliseconds frame,
                                        std::chrono::milliseconds burstWait, ScreenWake wake)
    : state_(state), frame_(frame), burstWait_(burstWait), wakeCallback_(std::move(wake)) {
    std::lock_guard lock(state_.mutex_);
    ended_ = state_.closed_;
    state_.subscriptions_.push_back(this);
}

ScreenState::Subscription::~Subscription() {
    std::lock_guard lock(state_.mutex_);
    std::erase(state_.subscriptions_, this);
}

void ScreenState::Subscription::TakeWhole(ScreenBatch& batch) {
    // Whatever changed since subscribing is in the whole state already.
    sentWhole_ = true;
    pending_.clear();
    lastBatch_ = std::chrono::steady_clock::now();
    batch.full = true;
    batch.version = state_.version_;
    batch.changed.assign(state_.entries_.begin(), state_.entries_.end());
}

// Changes arriving during the rest of the frame, or of the burst wait, join
// the batch that the pending changes make.
std::chrono::steady_clock::time_point ScreenState::Subscription::ReadyAt() const {
    return std::max(lastBatch_ + frame_, firstPending_ + burstWait_);
}

void ScreenState::Subscription::TakeChanges(ScreenBatch& batch) {
    lastBatch_ = std::chrono::steady_clock::now();
    batch.version = state_.version_;
    for (ScreenEntryId id : pending_) {
        auto found = state_.entries_.find(id);
        if (found == state_.entries_.end()) {
            batch.removed.push_back(id);
        } else {
            batch.changed.emplace_back(id, found->second);
        }
    }
    pending_.clear();
}

BatchWait ScreenState::Subscription::Next(ScreenBatch& batch, std::chrono::milliseconds idle) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(state_.mutex_);
    batch = ScreenBatch();
    if (ended_) {
        return BatchWait::Ended;
    }
    if (!sentWhole_) {
        TakeWhole(batch);
        return BatchWait::Batch;
    }

    const Clock::time_point idleDeadline = Clock::now() + idle;
    while (!ended_) {
        if (pending_.empty()) {
            if (wake_.wait_until(lock, idleDeadline) == std::cv_status::timeout &&
                pending_.empty() && !ended_) {
                return BatchWait::Idle;
            }
            continue;
        }
        const Clock::time_point readyAt = ReadyAt();
        if (Clock::now() >= readyAt) {
            break;
        }
        wake_.wait_until(lock, readyAt);
    }
    if (ended_) {
        return BatchWait::Ended;
    }
    TakeChanges(batch);
    return BatchWait::Batch;
}

BatchWait ScreenState::Subscription::Poll(ScreenBatch& batch,
                                          std::chrono::steady_clock::time_point& due) {
    std::lock_guard lock(state_.mutex_);
    batch = ScreenBatch();
    due = std::chrono::steady_clock::time_point::max();
    if (ended_) {
        return BatchWait::Ended;
    }
    if (!sentWhole_) {
        TakeWhole(batch);
        return BatchWait::Batch;
    }
    if (pending_.empty()) {
        return BatchWait::Idle;
    }
    if (std::chrono::steady_clock::now() < ReadyAt()) {
        due = ReadyAt();
        return BatchWait::Idle;
    }
    TakeChanges(batch);
    return BatchWait::Batch;
}

}  // namespace orvella
