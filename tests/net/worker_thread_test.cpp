#include "net/worker_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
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

// Counts what becomes of a worker whose thread may never run.
class CountingWorker : public WorkerThread {
  public:
    CountingWorker(std::atomic<int>& ran, std::atomic<int>& deleted)
        : ran_(ran), deleted_(deleted) {}
    ~CountingWorker() override { ++deleted_; }

  protected:
    void Run() override { ++ran_; }

  private:
    std::atomic<int>& ran_;
    std::atomic<int>& deleted_;
};

// Makes thread creation fail for real in a process of its own: the limit of
// processes and threads per user set to none. The owner of all processes is
// above that limit, so the process first becomes an ordinary user.
// Exits with 0 when Start gave 0 and deleted the worker without running it.
[[noreturn]] void StartWithoutThreadsAndExit() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fputs("cannot become an ordinary user\n", stderr);
        ::_exit(2);
    }
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
        std::fputs("cannot lower the limit of threads\n", stderr);
        ::_exit(2);
    }
    std::atomic<int> ran{0};
    std::atomic<int> deleted{0};
    const uint32_t id = (new CountingWorker(ran, deleted))->Start();
    std::fprintf(stderr, "id %u, ran %d, deleted %d\n", id, ran.load(), deleted.load());
    // _exit: nothing at exit may try to make a thread now.
    ::_exit(id == 0 && ran == 0 && deleted == 1 ? 0 : 1);
}

TEST(WorkerThread, AThreadThatCannotBeMadeDeletesItsObjectAtOnce) {
    // A fresh process, started anew, in which no other thread runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutThreadsAndExit(), ::testing::ExitedWithCode(0), "ran 0, deleted 1");
}

}  // namespace
}  // namespace orvella
