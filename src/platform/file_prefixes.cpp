#include "platform/file_prefixes.h"

#include <fcntl.h>
#include <liburing.h>

#include <algorithm>
#include <cerrno>

#include "base/file_io.h"

namespace orvella {
namespace {

// Regular files ignore O_NONBLOCK; a pipe put in the store's place must not
// hang the reader.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Files per submission: each takes three entries of the ring and one slot of
// its file table.
constexpr unsigned kBatchFiles = 16;
constexpr unsigned kEntriesPerFile = 3;

enum Step : uint64_t { kOpen, kRead, kClose };

void ReadOne(int dirFd, const std::string& name, std::span<uint8_t> buffer, FilePrefix& prefix) {
    const FileDescriptor file(::openat(dirFd, name.c_str(), kOpenFlags));
    if (!file.IsOpen()) {
        prefix.error = errno;
        return;
    }
    const size_t got = ReadFully(file.Get(), buffer.data(), buffer.size(), 0, &prefix.error);
    prefix.bytes = buffer.first(got);
    prefix.whole = got < buffer.size() && prefix.error == 0;
}

bool ReadOneByOne(int dirFd, std::span<const std::string> names, uint32_t prefixBytes,
                  const std::function<void(size_t, const FilePrefix&)>& visit) {
    std::vector<uint8_t> buffer(prefixBytes);
    for (size_t i = 0; i < names.size(); ++i) {
        FilePrefix prefix;
        ReadOne(dirFd, names[i], buffer, prefix);
        visit(i, prefix);
    }
    return true;
}

class SubmissionRing {
  public:
    SubmissionRing() {
        ready_ = io_uring_queue_init(kBatchFiles * kEntriesPerFile, &ring_, 0) == 0;
        if (ready_ && io_uring_register_files_sparse(&ring_, kBatchFiles) != 0) {
            io_uring_queue_exit(&ring_);
            ready_ = false;
        }
    }
    ~SubmissionRing() {
        if (ready_) {
            io_uring_queue_exit(&ring_);
        }
    }
    SubmissionRing(const SubmissionRing&) = delete;
    SubmissionRing& operator=(const SubmissionRing&) = delete;

    bool Ready() const { return ready_; }
    io_uring* Get() { return &ring_; }

  private:
    io_uring ring_ = {};
    bool ready_ = false;
};

// What the ring reported for one file of a batch.
struct Outcome {
    int openResult = 0;
    int readResult = 0;
};

// Queues, for each file: open into a slot of the ring's file table, read
// its first bytes, and close the slot even when the read failed. (Asking for
// the size as well would send every file to the ring's worker threads,
// which costs more than the rest together.)
void QueueBatch(io_uring* ring, int dirFd, std::span<const std::string> names, uint32_t prefixBytes,
                std::span<uint8_t> buffer) {
    for (unsigned slot = 0; slot < names.size(); ++slot) {
        const uint64_t tag = uint64_t{slot} * kEntriesPerFile;
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        // A slot of the ring's table is no descriptor of the process, so it
        // takes no O_CLOEXEC (the ring refuses it).
        io_uring_prep_openat_direct(sqe, dirFd, names[slot].c_str(), kOpenFlags & ~O_CLOEXEC, 0,
                                    slot);
        sqe->flags |= IOSQE_IO_LINK;
        io_uring_sqe_set_data64(sqe, tag + kOpen);

        sqe = io_uring_get_sqe(ring);
        io_uring_prep_read(sqe, static_cast<int>(slot), buffer.data() + size_t{slot} * prefixBytes,
                           prefixBytes, 0);
        sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
        io_uring_sqe_set_data64(sqe, tag + kRead);

        sqe = io_uring_get_sqe(ring);
        io_uring_prep_close_direct(sqe, slot);
        io_uring_sqe_set_data64(sqe, tag + kClose);
    }
}

// Waits for every entry of the batch; false if the ring itself fails.
bool CollectBatch(io_uring* ring, size_t files, std::span<Outcome> outcomes) {
    size_t pending = files * kEntriesPerFile;
    if (io_uring_submit(ring) < 0) {
        return false;
    }
    while (pending > 0) {
        io_uring_cqe* cqe = nullptr;
        const int waited = io_uring_wait_cqe(ring, &cqe);
        if (waited == -EINTR) {
            continue;
        }
        if (waited < 0) {
            return false;
        }
        unsigned head = 0;
        unsigned seen = 0;
        io_uring_for_each_cqe(ring, head, cqe) {
            const uint64_t tag = io_uring_cqe_get_data64(cqe);
            Outcome& outcome = outcomes[tag / kEntriesPerFile];
            switch (tag % kEntriesPerFile) {
                case kOpen:
                    outcome.openResult = cqe->res;
                    break;
                case kRead:
                    outcome.readResult = cqe->res;
                    break;
                default:
                    break;
            }
            ++seen;
        }
        io_uring_cq_advance(ring, seen);
        pending -= std::min<size_t>(pending, seen);
    }
    return true;
}

FilePrefix PrefixOf(const Outcome& outcome, std::span<const uint8_t> bytes) {
    FilePrefix prefix;
    const int failure =
        outcome.openResult < 0 ? outcome.openResult : std::min(outcome.readResult, 0);
    if (failure < 0) {
        prefix.error = -failure;
        return prefix;
    }
    // A regular file reads short only at its end.
    const auto got = static_cast<size_t>(outcome.readResult);
    prefix.bytes = bytes.first(got);
    prefix.whole = got < bytes.size();
    return prefix;
}

}  // namespace

bool ForEachFilePrefix(const std::string& dir, std::span<const std::string> names,
                       uint32_t prefixBytes,
                       const std::function<void(size_t, const FilePrefix&)>& visit,
                       PrefixReading reading) {
    const FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsOpen()) {
        return false;
    }
    SubmissionRing ring;
    if (reading == PrefixReading::OneByOne || !ring.Ready()) {
        return ReadOneByOne(directory.Get(), names, prefixBytes, visit);
    }
    std::vector<uint8_t> buffer(size_t{kBatchFiles} * prefixBytes);
    std::vector<Outcome> outcomes(kBatchFiles);
    for (size_t start = 0; start < names.size(); start += kBatchFiles) {
        const auto batch =
            names.subspan(start, std::min<size_t>(kBatchFiles, names.size() - start));
        std::fill(outcomes.begin(), outcomes.end(), Outcome{});
        QueueBatch(ring.Get(), directory.Get(), batch, prefixBytes, buffer);
        if (!CollectBatch(ring.Get(), batch.size(), outcomes)) {
            // The ring broke down mid-way (entries it still holds point into
            // buffers that stay alive until it is torn down): read the rest
            // the plain way.
            return ReadOneByOne(
                directory.Get(), names.subspan(start), prefixBytes,
                [&](size_t i, const FilePrefix& prefix) { visit(start + i, prefix); });
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            const std::span<const uint8_t> bytes(buffer.data() + i * prefixBytes, prefixBytes);
            visit(start + i, PrefixOf(outcomes[i], bytes));
        }
    }
    return true;
}

}  // namespace orvella
