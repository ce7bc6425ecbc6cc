#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orvella {

// Work done on a thread of its own by an object that deletes itself there
// when the work ends. The object must be made with new; nobody keeps a
// pointer to it after Start.
class WorkerThread {
  public:
    WorkerThread() = default;
    virtual ~WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts Run on a new thread and returns the thread's id
    // (GetCurrentThreadId there). Both the id and the handle are recorded
    // before the thread can run the work, so it cannot end and delete the
    // object while they are written. When no thread can be made, the object
    // is deleted at once and the result is 0.
    uint32_t Start();

    uint32_t threadId = 0;
    std::thread::native_handle_type threadHandle = {};

  protected:
    virtual void Run() = 0;

  private:
    void Entry();

    std::mutex startLock_;
    std::condition_variable startSignal_;
    bool recorded_ = false;
};

}  // namespace orvella
