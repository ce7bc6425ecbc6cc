/*
 * Exercises ScreenState, a store of JSON entries keyed by ScreenEntryId whose subscribed readers
 * receive changes in batches. A reader's first batch is full, with every present entry in id
 * order. Later batches carry only the latest value of each changed id plus the ids removed.
 * Batches are paced by the frame interval given to Subscribe, and an optional burst wait holds the
 * first change after a quiet spell. A reader either blocks in Next with a timeout or, when given a
 * wake callback, calls Poll, which reports when the next batch is due. Close ends waiting and new
 * readers until Open, and values Set while closed are kept.
 */
#include "display/screen_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orvella {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// id -> value of a batch's changed entries, for comparison.
std::map<ScreenEntryId, json> Changed(const ScreenBatch& batch) {
    // Keyed by id, so a comparison ignores the order of batch.changed; a repeated id would keep
    // its last value.
    std::map<ScreenEntryId, json> changed;
    for (const auto& [id, value] : batch.changed) {
        // Entries hold the value behind a pointer-like handle, so it is dereferenced to compare by
        // value.
        changed[id] = *value;
    }
    return changed;
}

// Id 2 is set and then removed before anyone subscribes, so the full batch holds only ids 1 and 3
// and reports no removal.
TEST(ScreenState, FirstBatchIsTheWholeStateAtOnce) {
    ScreenState state;
    state.Set(3, json{{"caption", "Orvella"}});
    state.Set(1, "Loading");
    state.Set(2, json::array({1, 2}));
    state.Remove(2);
    auto reader = state.Subscribe();
    ScreenBatch batch;
    const auto start = Clock::now();
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    // The first batch does not wait for a frame; one second is far below the 5 s timeout.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(batch.full);
    EXPECT_EQ(batch.version, state.Version());
    ASSERT_EQ(batch.changed.size(), 2u);
    // Sorted by id, index 0 is id 1 and index 1 is id 3.
    EXPECT_EQ(batch.changed[0].first, 1u);  // in id order
    EXPECT_EQ(*batch.changed[0].second, "Loading");
    EXPECT_EQ(*batch.changed[1].second, (json{{"caption", "Orvella"}}));
    EXPECT_TRUE(batch.removed.empty());
}

TEST(ScreenState, LaterBatchHoldsTheLatestValueOfEachChangeAndTheRemovals) {
    ScreenState state;
    state.Set(1, "a");
    state.Set(3, "c");
    auto reader = state.Subscribe();
    ScreenBatch batch;
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);

    // Two Sets of id 1 before the next batch collapse to the latest, "bb".
    state.Set(1, "b");
    state.Set(1, "bb");
    state.Set(2, "new");
    state.Remove(3);
    state.Remove(9);  // never there: nothing to report
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    EXPECT_FALSE(batch.full);
    EXPECT_EQ(Changed(batch), (std::map<ScreenEntryId, json>{{1, "bb"}, {2, "new"}}));
    EXPECT_EQ(batch.removed, std::vector<ScreenEntryId>{3});
    EXPECT_EQ(batch.version, state.Version());

    // Removed and set again within one frame: the value arrives.
    state.Remove(2);
    // Remove then Set of id 2 within one batch nets to a value, so removed stays empty.
    state.Set(2, "back");
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    EXPECT_EQ(Changed(batch), (std::map<ScreenEntryId, json>{{2, "back"}}));
    EXPECT_TRUE(batch.removed.empty());
}

TEST(ScreenState, SettingTheSameValueWakesNoReader) {
    ScreenState state;
    state.Set(1, json{{"text", "same"}});
    auto reader = state.Subscribe();
    ScreenBatch batch;
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    const uint64_t version = state.Version();
    // The new value equals the old one, so the version does not move and nothing is pending.
    state.Set(1, json{{"text", "same"}});
    EXPECT_EQ(state.Version(), version);
    // With nothing pending, the short 50 ms wait ends as Idle rather than Batch.
    EXPECT_EQ(reader->Next(batch, 50ms), BatchWait::Idle);
}

TEST(ScreenState, BatchesToOneReaderAreAFrameApart) {
    ScreenState state;
    const auto frame = 40ms;
    // Sets this reader's frame to 40 ms; the first batch still comes at once.
    auto reader = state.Subscribe(frame);
    ScreenBatch batch;
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    auto previous = Clock::now();
    for (int i = 0; i < 3; ++i) {
        // One Set per batch, so each batch carries exactly the value i for id 1.
        state.Set(1, i);
        ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
        const auto now = Clock::now();
        // Each batch is at least a frame after the previous one, with 1 ms of slack for timing.
        EXPECT_GE(now - previous, frame - 1ms) << "batch " << i;
        EXPECT_EQ(*batch.changed.at(0).second, i);
        previous = now;
    }
}

// A handler that changes the status label and then shows a document: after
// a quiet spell, the first change waits for the rest of its burst, so that
// the page gets both in one batch instead of the document a frame later.
TEST(ScreenState, ChangesOfOneBurstAfterAQuietSpellShareABatch) {
    ScreenState state;
    const auto burstWait = 300ms;
    // Arguments are a 16 ms frame and a 300 ms burst wait.
    auto reader = state.Subscribe(16ms, burstWait);
    ScreenBatch batch;
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    // Idles longer than a frame, so the next change counts as the start of a burst.
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    std::thread writer([&state] {
        state.Set(1, "Loading");
        std::this_thread::sleep_for(20ms);
        // Arrives 20 ms after the first Set, past the 16 ms frame, so only the burst wait puts
        // both changes in one batch.
        state.Set(2, "<p>document</p>");
    });
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    const auto waited = Clock::now() - start;
    writer.join();
    EXPECT_EQ(Changed(batch),
              (std::map<ScreenEntryId, json>{{1, "Loading"}, {2, "<p>document</p>"}}));
    // The batch was held for at least the burst wait, measured from just before the writer
    // started.
    EXPECT_GE(waited, burstWait - 1ms);
}

// Writers on several threads, a reader on another: every writer's last
// value arrives, in few batches.
TEST(ScreenState, ManyWritersReachAReaderInFewBatches) {
    ScreenState state;
    auto reader = state.Subscribe();
    ScreenBatch batch;
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);

    constexpr int kWriters = 4;
    constexpr int kSetsEach = 2500;
    const auto start = Clock::now();
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&state, w] {
            for (int i = 0; i < kSetsEach; ++i) {
                // Each writer owns id w and writes 0 to 2499 in ascending order, so the last value
                // of every id is 2499.
                state.Set(w, i);
                // Pausing 5 ms every 100 Sets spreads each writer over at least 25 pauses, about
                // 125 ms, and so over many frames.
                if (i % 100 == 99) {
                    std::this_thread::sleep_for(5ms);
                }
            }
        });
    }
    std::map<ScreenEntryId, json> seen;
    int batches = 0;
    const std::map<ScreenEntryId, json> last = {
        {0, kSetsEach - 1}, {1, kSetsEach - 1}, {2, kSetsEach - 1}, {3, kSetsEach - 1}};
    // Stops once every last value has arrived, or when a 5 s wait yields no batch.
    while (seen != last && reader->Next(batch, 5s) == BatchWait::Batch) {
        ++batches;
        for (const auto& [id, value] : batch.changed) {
            // Values of one id only grow across batches; a batch never carries a value older than
            // one already delivered.
            ASSERT_TRUE(!seen.contains(id) || seen[id].get<int>() < value->get<int>())
                << "an older value after a newer one";
            seen[id] = *value;
        }
    }
    const auto elapsed = Clock::now() - start;
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(seen, last);
    // Duration division gives whole frames elapsed; five extra batches are allowed beyond that.
    EXPECT_LE(batches, elapsed / kScreenFrameInterval + 5);
}

TEST(ScreenState, CloseEndsAWaitingReaderAndLaterOnesUntilOpen) {
    ScreenState state;
    auto reader = state.Subscribe();
    ScreenBatch batch;
    ASSERT_EQ(reader->Next(batch, 5s), BatchWait::Batch);
    std::atomic<bool> ended = false;
    std::thread waiting([&] {
        ScreenBatch mine;
        // Blocks with a 30 s timeout, so only Close can end it quickly.
        ended = reader->Next(mine, 30s) == BatchWait::Ended;
    });
    std::this_thread::sleep_for(20ms);
    const auto start = Clock::now();
    state.Close();
    waiting.join();
    // Close woke the waiter well before its timeout.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(ended);

    // A reader subscribed while closed ends at once.
    EXPECT_EQ(state.Subscribe()->Next(batch, 5s), BatchWait::Ended);
    // Stored while closed, and delivered in the first batch after Open.
    state.Set(1, "kept");
    state.Open();
    ASSERT_EQ(state.Subscribe()->Next(batch, 5s), BatchWait::Batch);
    EXPECT_EQ(Changed(batch), (std::map<ScreenEntryId, json>{{1, "kept"}}));
}

// A reader that polls (one thread serving many) is called back at the first
// change after a batch and at the end, never for the changes that join a
// pending batch, and its batches keep the pace of the frame.
TEST(ScreenState, PollingReaderIsWokenOncePerBatchAndKeepsTheFramePace) {
    ScreenState state;
    std::atomic<int> wakes = 0;
    // Arguments are a 50 ms frame, no burst wait, and a wake callback counted in wakes.
    auto reader = state.Subscribe(50ms, 0ms, [&wakes] { ++wakes; });
    ScreenBatch batch;
    Clock::time_point due;
    ASSERT_EQ(reader->Poll(batch, due), BatchWait::Batch);
    EXPECT_TRUE(batch.full);
    EXPECT_EQ(reader->Poll(batch, due), BatchWait::Idle);
    // Idle with nothing changed sets due to the largest time point.
    EXPECT_EQ(due, Clock::time_point::max()) << "nothing changed, nothing due";
    EXPECT_EQ(wakes, 0);

    state.Set(1, "a");
    state.Set(1, "b");
    state.Set(2, "c");
    // Only the first of the three Sets wakes the reader; the other two join the pending batch.
    EXPECT_EQ(wakes, 1);
    // The frame since the full batch has not passed, so Poll returns Idle with due inside the next
    // 50 ms.
    ASSERT_EQ(reader->Poll(batch, due), BatchWait::Idle) << "a batch within the frame";
    EXPECT_GT(due, Clock::now());
    EXPECT_LE(due, Clock::now() + 50ms);
    std::this_thread::sleep_until(due);
    ASSERT_EQ(reader->Poll(batch, due), BatchWait::Batch);
    EXPECT_FALSE(batch.full);
    EXPECT_EQ(Changed(batch), (std::map<ScreenEntryId, json>{{1, "b"}, {2, "c"}}));

    state.Close();
    // Close wakes the reader a second time so that it sees the end.
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(reader->Poll(batch, due), BatchWait::Ended);
}

}  // namespace
}  // namespace orvella
