#include "net/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/message_queue.h"

namespace orvella {
namespace {

struct Seen {
    std::promise<uint32_t> ranOn;
    std::promise<void> deleted;
    std::atomic<uint32_t> idAtRun{0};
};

class RecordingWorker : public WorkerThread {
  public:
    explicit RecordingWorker(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    ~RecordingWorker() override { seen_->deleted.set_value(); }

  protected:
    void Run() override {
        // What the creator recorded is already there when the work starts.
        seen_->idAtRun = threadId;
        seen_->ranOn.set_value(GetCurrentThreadId());
    }

  private:
    std::shared_ptr<Seen> seen_;
};

TEST(WorkerThread, RunsOnItsOwnThreadWithItsIdRecordedThenDeletesItself) {
    for (int i = 0; i < 50; ++i) {
        auto seen = std::make_shared<Seen>();
        auto ran = seen->ranOn.get_future();
        auto deleted = seen->deleted.get_future();
        const uint32_t id = (new RecordingWorker(seen))->Start();
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, GetCurrentThreadId());
        EXPECT_EQ(ran.get(), id);
        deleted.wait();
        EXPECT_EQ(seen->idAtRun.load(), id);
    }
}

}  // namespace
}  // namespace orvella
