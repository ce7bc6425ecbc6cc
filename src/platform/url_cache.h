#pragma once

#include <cstdint>
#include <span>

#include "base/text_conversion.h"

namespace orvella {

// The URL cache on disk, in the manner of the handheld's platform: complete
// answers of GET requests, each in a file of its own with a small record
// beside it that names its URL (the records are the index), under
// $XDG_CACHE_HOME/orvella/urlcache (~/.cache/orvella/urlcache without it;
// the variable is read at every call). The cache survives restarts and is
// shared safely by every thread and process that uses it.

// An entry as the calls below hand it over: this record, then the texts it
// points to, in one buffer of the caller.
struct INTERNET_CACHE_ENTRY_INFO {
    uint32_t dwStructSize = sizeof(INTERNET_CACHE_ENTRY_INFO);
    char16_t* lpszSourceUrlName = nullptr;  // zero-terminated
    char16_t* lpszLocalFileName = nullptr;  // zero-terminated path of the stored answer
    // Zero-terminated: the URL that gave the answer, which is not the source
    // URL when the request was redirected. Empty only in a walk, for an
    // entry stored before the cache kept it; a lookup never gives such an
    // entry.
    char16_t* lpszFinalUrlName = nullptr;
    uint32_t CacheEntryType = 0;
    uint32_t dwSizeLow = 0;  // bytes of the stored answer
    uint32_t dwSizeHigh = 0;
    int64_t lastModifiedTime = 0;  // seconds since 1970, when it was stored
};

struct CacheEnumTag;
using HCACHEENUM = CacheEnumTag*;

// Fills `info` (of *size bytes) with the entry of `url`. False with
// ERROR_FILE_NOT_FOUND when there is none (or it does not say which URL gave
// its answer), or ERROR_INSUFFICIENT_BUFFER and *size set to the bytes
// needed.
bool GetUrlCacheEntryInfo(WideStringView url, INTERNET_CACHE_ENTRY_INFO* info, uint32_t* size);

// Begins a walk over every entry and gives the first. Null with
// ERROR_NO_MORE_ITEMS for an empty cache, or ERROR_INSUFFICIENT_BUFFER and
// *size set (the walk then was not begun). `pattern` must be null (all).
HCACHEENUM FindFirstUrlCacheEntry(const char16_t* pattern, INTERNET_CACHE_ENTRY_INFO* info,
                                  uint32_t* size);
// The next entry of the walk; ERROR_NO_MORE_ITEMS at its end,
// ERROR_INSUFFICIENT_BUFFER and *size set when the buffer is too small (the
// same entry is given again to a larger buffer). Entries deleted during the
// walk do not upset it.
bool FindNextUrlCacheEntry(HCACHEENUM walk, INTERNET_CACHE_ENTRY_INFO* info, uint32_t* size);
bool FindCloseUrlCache(HCACHEENUM walk);

// Removes the entry and its file. False with ERROR_FILE_NOT_FOUND when there
// is none.
bool DeleteUrlCacheEntry(WideStringView url);

// Stores a complete answer for `url`, replacing an earlier one; the file is
// written whole before the index names it, so a reader never sees half an
// answer. `finalUrl` is the URL that gave the answer when `url` was
// redirected there (empty: `url` itself). The local file keeps the extension
// of the URL's path (".gif"), when it has a short one. False when the cache
// cannot be written.
bool StoreUrlCacheEntry(WideStringView url, std::span<const uint8_t> body,
                        WideStringView finalUrl = {});

}  // namespace orvella
