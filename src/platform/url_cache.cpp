// The URL cache on disk. Every entry is two files in the cache directory:
// its answer "KEY-SLOT.EXT" and its record "KEY-SLOT.entry", where KEY is a
// 64-bit hash of the URL in hex and SLOT (0 to 3) tells apart URLs whose
// hashes meet. The records are the index: a lookup reads only the few
// records its URL can have, and storing an entry writes only its own files,
// however large the cache grows. Files are written under a temporary name,
// flushed to disk and renamed into place, the answer before its record,
// under a lock that every thread and process takes to change the cache (a
// mutex and flock()). Readers take no lock: a record whose answer is
// missing, or has another size than the record says (a crash, or a
// replacement under way), is no entry.
//
// A record: the line "orvella-urlcache-entry 2", then one line of five
// fields separated by tabs: the time it was stored (seconds since 1970), the
// answer's size in bytes, the answer's file name, the URL, and the URL that
// gave the answer (another when the request was redirected), both in UTF-8
// with backslash, tab, CR and LF written as \\ \t \r \n. A record that does
// not read exactly so is damaged and no entry.
//
// Records of version 1 have no answering URL, and caches that wrote them
// kept a redirected answer under the URL asked for as well: a lookup takes
// them as misses, since it cannot tell which URL they must be shown under.
// Walks still list them and they can be deleted, so clearing the cache
// removes them; storing the URL again replaces them.
#include "platform/url_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/byte_buffer.h"
#include "base/file_io.h"
#include "base/text_conversion.h"
#include "base/user_directories.h"
#include "platform/internal/guarded_call.h"
#include "platform/internal/handle_table.h"
#include "platform/last_error.h"

namespace orvella {
namespace {

constexpr char kLockName[] = "lock";
constexpr std::string_view kRecordHeader = "orvella-urlcache-entry 2";
constexpr std::string_view kOldRecordHeader = "orvella-urlcache-entry 1";
constexpr std::string_view kRecordSuffix = ".entry";
// A larger record is not ours; it is taken as damaged.
constexpr size_t kMaxRecordBytes = 1024 * 1024;
constexpr size_t kMaxExtensionLength = 5;
constexpr int kSlots = 4;
// The cache is the user's own.
constexpr mode_t kFileMode = 0600;

struct Entry {
    std::string url;   // UTF-8
    std::string file;  // a plain name in the cache directory
    uint64_t size = 0;
    int64_t stored = 0;
    std::string finalUrl;  // UTF-8; empty in a record of version 1
};

// The directory, read from the environment at every call; empty when
// neither XDG_CACHE_HOME nor HOME names one.
std::string CacheDirectory() {
    const std::string base = UserDirectory("XDG_CACHE_HOME", ".cache");
    return base.empty() ? base : base + "/orvella/urlcache";
}

// Holds the right to change the cache: a mutex among this process's threads
// and an flock() on the lock file among processes.
class CacheLock {
  public:
    explicit CacheLock(const std::string& dir)
        : guard_(Mutex()),
          file_(::open((dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (file_.Get() >= 0) {
            int result;
            do {
                result = ::flock(file_.Get(), LOCK_EX);
            } while (result != 0 && errno == EINTR);
            held_ = result == 0;
        }
    }
    ~CacheLock() {
        if (held_) {
            ::flock(file_.Get(), LOCK_UN);
        }
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
    bool Held() const { return held_; }

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::lock_guard<std::mutex> guard_;
    FileDescriptor file_;
    bool held_ = false;
};

std::string EscapeField(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

bool UnescapeField(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                return false;
        }
    }
    return true;
}

// A name this cache could have made: never a path, never its own files.
bool IsEntryFileName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == kLockName || name.starts_with("tmp-") ||
        name.front() == '.' || name.ends_with(kRecordSuffix)) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_'; });
}

bool ParseRecord(std::string_view text, Entry& entry) {
    // The header (this version's, or the first without the answering URL),
    // its line end, and a line that ends the text.
    const bool old = text.starts_with(kOldRecordHeader);
    const size_t headerSize = old ? kOldRecordHeader.size() : kRecordHeader.size();
    if ((!old && !text.starts_with(kRecordHeader)) || text.size() < headerSize + 2 ||
        text[headerSize] != '\n' || text.back() != '\n') {
        return false;
    }
    std::string_view line = text.substr(headerSize + 1);
    line.remove_suffix(1);
    if (line.find('\n') != std::string_view::npos) {
        return false;
    }
    const size_t count = old ? 4 : 5;
    std::string_view fields[5];
    for (size_t i = 0; i + 1 < count; ++i) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            return false;
        }
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    // Tabs inside a field are always escaped.
    if (line.find('\t') != std::string_view::npos) {
        return false;
    }
    fields[count - 1] = line;
    entry.file = fields[2];
    entry.finalUrl.clear();
    return ParseDecimal(fields[0], entry.stored) && ParseDecimal(fields[1], entry.size) &&
           IsEntryFileName(entry.file) && UnescapeField(fields[3], entry.url) &&
           !entry.url.empty() &&
           (old || (UnescapeField(fields[4], entry.finalUrl) && !entry.finalUrl.empty()));
}

std::string RecordText(const Entry& entry) {
    std::string text(kRecordHeader);
    text += '\n';
    text += std::to_string(entry.stored);
    text += '\t';
    text += std::to_string(entry.size);
    text += '\t';
    text += entry.file;
    text += '\t';
    text += EscapeField(entry.url);
    text += '\t';
    text += EscapeField(entry.finalUrl);
    text += '\n';
    return text;
}

// The record at `path` whose answer is there whole; false for a missing,
// damaged or stale one.
bool ReadRecord(const std::string& dir, const std::string& name, Entry& entry) {
    ByteBuffer text;
    struct stat answer = {};
    return ReadWholeFile(dir + "/" + name, kMaxRecordBytes, text, Links::Refuse) ==
               FileReadError::None &&
           ParseRecord(text.Text(), entry) &&
           ::lstat((dir + "/" + entry.file).c_str(), &answer) == 0 && S_ISREG(answer.st_mode) &&
           static_cast<uint64_t>(answer.st_size) == entry.size;
}

// FNV-1a: stable across runs and builds, unlike std::hash.
uint64_t UrlHash(std::string_view url) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : url) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// ".gif" for ".../logo.gif?x=1": the extension of the path's last segment,
// when it is short and made of letters and digits; else "".
std::string ShortExtension(std::string_view url) {
    const size_t authority = url.find("://");
    if (authority == std::string_view::npos) {
        return {};
    }
    std::string_view rest = url.substr(authority + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) {
        return {};
    }
    const std::string_view segment = rest.substr(rest.rfind('/') + 1);
    const size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::string_view extension = segment.substr(dot + 1);
    // ".entry" would give the answer its record's name.
    if (extension.empty() || extension.size() > kMaxExtensionLength ||
        EqualsIgnoringCase(extension, kRecordSuffix.substr(1)) ||
        !std::all_of(extension.begin(), extension.end(), IsAsciiAlnum)) {
        return {};
    }
    std::string out = ".";
    out.append(extension);
    return out;
}

std::string Key(std::string_view url) {
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(UrlHash(url)));
    return hex;
}

std::string SlotName(const std::string& key, int slot, std::string_view suffix) {
    std::string name = key;
    name += '-';
    name += std::to_string(slot);
    name += suffix;
    return name;
}

// The slot that holds `url`, or -1.
int FindSlot(const std::string& dir, const std::string& url, Entry& entry) {
    const std::string key = Key(url);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (ReadRecord(dir, SlotName(key, slot, kRecordSuffix), entry) && entry.url == url) {
            return slot;
        }
    }
    return -1;
}

bool Pack(const Entry& entry, const std::string& dir, INTERNET_CACHE_ENTRY_INFO* info,
          uint32_t* size) {
    if (size == nullptr ||
        reinterpret_cast<uintptr_t>(info) % alignof(INTERNET_CACHE_ENTRY_INFO) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const WideString url = Utf8ToWide(entry.url);
    const WideString path = Utf8ToWide(dir + "/" + entry.file);
    const WideString finalUrl = Utf8ToWide(entry.finalUrl);
    // The record's size is a multiple of its alignment, so the texts after it
    // are aligned for char16_t.
    static_assert(sizeof(INTERNET_CACHE_ENTRY_INFO) % alignof(char16_t) == 0);
    const size_t needed =
        sizeof(INTERNET_CACHE_ENTRY_INFO) +
        (url.size() + 1 + path.size() + 1 + finalUrl.size() + 1) * sizeof(char16_t);
    if (needed > UINT32_MAX) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (info == nullptr || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    char16_t* texts = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(info) +
                                                  sizeof(INTERNET_CACHE_ENTRY_INFO));
    // Each text with its zero at `texts`, which then moves past it.
    const auto place = [&texts](const WideString& text) {
        char16_t* placed = texts;
        std::memcpy(placed, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        texts += text.size() + 1;
        return placed;
    };
    INTERNET_CACHE_ENTRY_INFO record;
    record.lpszSourceUrlName = place(url);
    record.lpszLocalFileName = place(path);
    record.lpszFinalUrlName = place(finalUrl);
    record.dwSizeLow = static_cast<uint32_t>(entry.size);
    record.dwSizeHigh = static_cast<uint32_t>(entry.size >> 32);
    record.lastModifiedTime = entry.stored;
    *info = record;
    *size = static_cast<uint32_t>(needed);
    return true;
}

struct Walk {
    std::string dir;
    std::vector<Entry> entries;  // the index when the walk began
    size_t next = 0;
};

HandleTable<HCACHEENUM, Walk>& OpenWalks() {
    static HandleTable<HCACHEENUM, Walk> walks;
    return walks;
}

}  // namespace

bool GetUrlCacheEntryInfo(WideStringView url, INTERNET_CACHE_ENTRY_INFO* info, uint32_t* size) {
    return Guarded(false, ERROR_FILE_NOT_FOUND, [&] {
        const std::string dir = CacheDirectory();
        Entry entry;
        // An entry that cannot say which URL gave its answer might show a
        // redirected page under the wrong address.
        if (!dir.empty() && FindSlot(dir, WideToUtf8(url), entry) >= 0 && !entry.finalUrl.empty()) {
            return Pack(entry, dir, info, size);
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    });
}

HCACHEENUM FindFirstUrlCacheEntry(const char16_t* pattern, INTERNET_CACHE_ENTRY_INFO* info,
                                  uint32_t* size) {
    return Guarded<HCACHEENUM>(nullptr, ERROR_FILE_NOT_FOUND, [&]() -> HCACHEENUM {
        if (pattern != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Walk walk;
        walk.dir = CacheDirectory();
        std::error_code error;
        std::vector<std::string> records;
        if (!walk.dir.empty()) {
            for (std::filesystem::directory_iterator it(walk.dir, error), end; !error && it != end;
                 it.increment(error)) {
                std::string name = it->path().filename().string();
                if (name.ends_with(kRecordSuffix)) {
                    records.push_back(std::move(name));
                }
            }
        }
        // In the order of the records' names, so that a walk is repeatable.
        std::sort(records.begin(), records.end());
        for (const std::string& name : records) {
            Entry entry;
            if (ReadRecord(walk.dir, name, entry)) {
                walk.entries.push_back(std::move(entry));
            }
        }
        if (walk.entries.empty()) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return nullptr;
        }
        if (!Pack(walk.entries.front(), walk.dir, info, size)) {
            return nullptr;
        }
        walk.next = 1;
        return OpenWalks().Add(std::move(walk));
    });
}

bool FindNextUrlCacheEntry(HCACHEENUM walk, INTERNET_CACHE_ENTRY_INFO* info, uint32_t* size) {
    return Guarded(false, ERROR_FILE_NOT_FOUND, [&] {
        bool packed = false;
        const bool found = OpenWalks().With(walk, [&](Walk& open) {
            if (open.next >= open.entries.size()) {
                SetLastError(ERROR_NO_MORE_ITEMS);
                return;
            }
            packed = Pack(open.entries[open.next], open.dir, info, size);
            open.next += packed ? 1 : 0;
        });
        if (!found) {
            SetLastError(ERROR_INVALID_HANDLE);
        }
        return packed;
    });
}

bool FindCloseUrlCache(HCACHEENUM walk) {
    Walk closed;
    if (!OpenWalks().Remove(walk, closed)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool DeleteUrlCacheEntry(WideStringView url) {
    return Guarded(false, ERROR_FILE_NOT_FOUND, [&] {
        const std::string dir = CacheDirectory();
        if (dir.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        const std::string key = WideToUtf8(url);
        CacheLock lock(dir);
        Entry entry;
        const int slot = lock.Held() ? FindSlot(dir, key, entry) : -1;
        if (slot < 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        // The record goes first: without it the answer is no entry.
        ::unlink((dir + "/" + SlotName(Key(key), slot, kRecordSuffix)).c_str());
        ::unlink((dir + "/" + entry.file).c_str());
        return true;
    });
}

bool StoreUrlCacheEntry(WideStringView url, std::span<const uint8_t> body,
                        WideStringView finalUrl) {
    return Guarded(false, ERROR_FILE_NOT_FOUND, [&] {
        const std::string dir = CacheDirectory();
        std::error_code error;
        if (url.empty() || dir.empty() ||
            (std::filesystem::create_directories(dir, error), error)) {
            SetLastError(url.empty() ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
            return false;
        }
        const std::string utf8 = WideToUtf8(url);
        const std::string key = Key(utf8);
        CacheLock lock(dir);
        if (!lock.Held()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        // The URL's own slot, else the first one no sound record holds, else
        // (four URLs with one hash) the first, whose entry then goes.
        Entry old;
        int slot = FindSlot(dir, utf8, old);
        if (slot < 0) {
            slot = 0;
            for (int free = 0; free < kSlots; ++free) {
                Entry other;
                if (!ReadRecord(dir, SlotName(key, free, kRecordSuffix), other)) {
                    slot = free;
                    break;
                }
            }
        }
        const std::string recordName = SlotName(key, slot, kRecordSuffix);
        Entry previous;
        const bool replacing = ReadRecord(dir, recordName, previous);
        // Another URL's record must not stand over the new answer.
        if (replacing && previous.url != utf8) {
            ::unlink((dir + "/" + recordName).c_str());
        }
        Entry stored{utf8, SlotName(key, slot, ShortExtension(utf8)), body.size(),
                     static_cast<int64_t>(std::time(nullptr)),
                     finalUrl.empty() ? utf8 : WideToUtf8(finalUrl)};
        const std::string record = RecordText(stored);
        // Not flushed to disk: a cache may lose entries in a power cut, and
        // a record whose answer did not reach the disk whole reads as a miss
        // (its size is checked), never as a wrong answer. Flushing made
        // every image of a page wait for the disk.
        constexpr auto kFlush = FileReplacement::Flush::No;
        if (!ReplaceFile(dir + "/" + stored.file, body, kFileMode, kFlush) ||
            !ReplaceFile(dir + "/" + recordName,
                         std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()),
                         kFileMode, kFlush)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        if (replacing && previous.file != stored.file) {
            ::unlink((dir + "/" + previous.file).c_str());
        }
        return true;
    });
}

}  // namespace orvella
