#include "net/worker_thread.h"

#include <system_error>

#include "platform/message_queue.h"

namespace orvella {

uint32_t WorkerThread::Start() {
    std::unique_lock<std::mutex> lock(startLock_);
    std::thread thread;
    try {
        thread = std::thread(&WorkerThread::Entry, this);
    } catch (const std::system_error&) {
        lock.unlock();
        delete this;
        return 0;
    }
    threadHandle = thread.native_handle();
    thread.detach();
    // The thread names itself, then waits until it is told that everything
    // is recorded; only then may it run the work and delete the object.
    startSignal_.wait(lock, [this] { return threadId != 0; });
    const uint32_t id = threadId;
    recorded_ = true;
    startSignal_.notify_all();
    return id;
}

void WorkerThread::Entry() {
    {
        std::unique_lock<std::mutex> lock(startLock_);
        threadId = GetCurrentThreadId();
        startSignal_.notify_all();
        startSignal_.wait(lock, [this] { return recorded_; });
    }
    Run();
    delete this;
}

}  // namespace orvella
