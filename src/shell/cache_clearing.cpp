#include "shell/cache_clearing.h"

#include <cstdint>
#include <vector>

#include "base/debug_output.h"
#include "platform/last_error.h"
#include "platform/url_cache.h"

namespace orvella {
namespace {

// The caller's buffer for one cache entry: the record, then its texts,
// aligned as the record needs.
class EntryBuffer {
  public:
    INTERNET_CACHE_ENTRY_INFO* Info() {
        return units_.empty() ? nullptr
                              : reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(units_.data());
    }
    uint32_t Size() const { return static_cast<uint32_t>(units_.size() * sizeof(Unit)); }

    // After a call that failed: when it failed for want of room and named a
    // larger size, makes the buffer that large and answers true, so that the
    // call is made again. Any other failure, or a size the buffer already
    // has (asking again would only fail again), answers false.
    bool GrewAfterFailure(uint32_t needed) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= Size()) {
            return false;
        }
        units_.assign((needed + sizeof(Unit) - 1) / sizeof(Unit), Unit{});
        return true;
    }

  private:
    struct alignas(INTERNET_CACHE_ENTRY_INFO) Unit {
        unsigned char bytes[alignof(INTERNET_CACHE_ENTRY_INFO)];
    };
    std::vector<Unit> units_;
};

}  // namespace

void ClearCache() {
    EntryBuffer buffer;
    // Asked first without a buffer, the walk tells the size it needs; an
    // empty cache, or one that cannot be read, ends it here.
    uint32_t size = 0;
    HCACHEENUM walk;
    while ((walk = FindFirstUrlCacheEntry(nullptr, buffer.Info(), &size)) == nullptr) {
        if (!buffer.GrewAfterFailure(size)) {
            return;
        }
        size = buffer.Size();
    }
    DeleteUrlCacheEntry(buffer.Info()->lpszSourceUrlName);
    for (;;) {
        size = buffer.Size();
        if (FindNextUrlCacheEntry(walk, buffer.Info(), &size)) {
            const char16_t* url = buffer.Info()->lpszSourceUrlName;
            DeleteUrlCacheEntry(url);
            DebugPrintWide(u"Deleting %s\n", url);
        } else if (!buffer.GrewAfterFailure(size)) {
            // Normally the end of the walk.
            break;
        }
    }
    FindCloseUrlCache(walk);
}

}  // namespace orvella
