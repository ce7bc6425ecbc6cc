#include "net/cache_files.h"

#include <cerrno>
#include <vector>

#include "base/debug_output.h"
#include "base/file_io.h"
#include "net/net_thread.h"
#include "platform/url_cache.h"

namespace orvella {
namespace {

constexpr uint32_t kEntryRecordBytes = 4096;

}  // namespace

bool LookupCacheFile(WideStringView url, WideString& localFile, WideString* finalUrl) {
    // Whole 64-bit words, so the record at its start is aligned.
    std::vector<uint64_t> record(kEntryRecordBytes / sizeof(uint64_t), 0);
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(record.data());
    uint32_t size = kEntryRecordBytes;
    if (!GetUrlCacheEntryInfo(url, info, &size)) {
        return false;
    }
    localFile = info->lpszLocalFileName != nullptr ? WideString(info->lpszLocalFileName) : u"";
    if (finalUrl != nullptr) {
        *finalUrl = info->lpszFinalUrlName != nullptr && info->lpszFinalUrlName[0] != 0
                        ? WideString(info->lpszFinalUrlName)
                        : WideString(url);
    }
    return true;
}

bool ReadFilePage(WideStringView path, ByteBuffer& out) {
    const FileReadError error = ReadWholeFile(WideToUtf8(path), kMaxAnswerBytes, out);
    if (error == FileReadError::CannotOpen) {
        DebugPrint("ReadFilePage CreateFile error code = %x\n", errno);
        return false;
    }
    if (error != FileReadError::None) {
        DebugPrint("ReadFilePage ReadFile error code = %x\n", errno);
        return false;
    }
    // The zero after the file is counted: the page ends with it.
    out.MarkFull();
    return true;
}

}  // namespace orvella
