#include "net/cache_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/debug_output.h"
#include "net/net_thread.h"
#include "platform/url_cache.h"

namespace orvella {
namespace {

constexpr uint32_t kEntryRecordBytes = 4096;

}  // namespace

bool LookupCacheFile(WideStringView url, WideString& localFile) {
    // Whole 64-bit words, so the record at its start is aligned.
    std::vector<uint64_t> record(kEntryRecordBytes / sizeof(uint64_t), 0);
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(record.data());
    uint32_t size = kEntryRecordBytes;
    if (!GetUrlCacheEntryInfo(url, info, &size)) {
        return false;
    }
    localFile = info->lpszLocalFileName != nullptr ? WideString(info->lpszLocalFileName) : u"";
    return true;
}

bool ReadFilePage(WideStringView path, ByteBuffer& out) {
    // O_NONBLOCK: a pipe put in the cache's place fails instead of hanging.
    const int fd = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        DebugPrint("ReadFilePage CreateFile error code = %x\n", errno);
        return false;
    }
    struct stat status = {};
    bool read = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<uint64_t>(status.st_size) <= kMaxAnswerBytes &&
        out.Reset(static_cast<uint32_t>(status.st_size) + 1)) {
        // The block is zeroed, so the byte after the file is the end.
        const auto size = static_cast<size_t>(status.st_size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd, out.Block() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        read = done == size;
    }
    if (read) {
        out.MarkFull();
    } else {
        DebugPrint("ReadFilePage ReadFile error code = %x\n", errno);
        out.Release();
    }
    ::close(fd);
    return read;
}

}  // namespace orvella
