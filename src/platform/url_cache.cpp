// The URL cache on disk: one file per answer and a text index, replaced whole
// (written beside it, then renamed over it) under a lock that every thread
// and process takes to change it. Readers take no lock: a rename gives them
// the old index or the new one, never a mix.
//
// Index ("index" in the cache directory): a first line "orvella-urlcache 1",
// then one line per entry of four fields separated by tabs: the time it was
// stored (seconds since 1970), its size in bytes, the name of its file in
// the directory, and its URL in UTF-8 with backslash, tab, CR and LF written
// as \\ \t \r \n. An index that does not read exactly so is taken as empty.
#include "platform/url_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/last_error.h"

namespace orvella {
namespace {

constexpr char kIndexName[] = "index";
constexpr char kIndexTempName[] = "index.tmp";
constexpr char kLockName[] = "lock";
constexpr std::string_view kIndexHeader = "orvella-urlcache 1";
// A larger index is not ours; it is taken as damaged.
constexpr size_t kMaxIndexBytes = 64 * 1024 * 1024;
constexpr size_t kMaxExtensionLength = 5;

struct Entry {
    std::string url;   // UTF-8
    std::string file;  // a plain name in the cache directory
    uint64_t size = 0;
    int64_t stored = 0;
};

// The directory, read from the environment at every call; empty when
// neither XDG_CACHE_HOME nor HOME names one.
std::string CacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/orvella/urlcache";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/orvella/urlcache";
    }
    return {};
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now, reporting whether the close itself succeeded.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Holds the right to change the index: a mutex among this process's threads
// and an flock() on the lock file among processes.
class IndexLock {
  public:
    explicit IndexLock(const std::string& dir)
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
    ~IndexLock() {
        if (held_) {
            ::flock(file_.Get(), LOCK_UN);
        }
    }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;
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
    if (name.empty() || name.size() > 64 || name == kIndexName || name == kIndexTempName ||
        name == kLockName || name.starts_with("tmp-") || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseIndex(std::string_view text, std::vector<Entry>& entries) {
    entries.clear();
    if (!text.starts_with(kIndexHeader) || text.size() == kIndexHeader.size() ||
        text[kIndexHeader.size()] != '\n' || text.back() != '\n') {
        return false;
    }
    std::unordered_map<std::string, size_t> byUrl;
    size_t at = kIndexHeader.size() + 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::string_view fields[4];
        for (int i = 0; i < 3; ++i) {
            const size_t tab = line.find('\t');
            if (tab == std::string_view::npos) {
                return false;
            }
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        fields[3] = line;
        Entry entry;
        entry.file = fields[2];
        if (!ParseNumber(fields[0], entry.stored) || !ParseNumber(fields[1], entry.size) ||
            !IsEntryFileName(entry.file) || !UnescapeField(fields[3], entry.url) ||
            entry.url.empty()) {
            return false;
        }
        auto [found, added] = byUrl.emplace(entry.url, entries.size());
        if (added) {
            entries.push_back(std::move(entry));
        } else {
            entries[found->second] = std::move(entry);
        }
    }
    return true;
}

// The entries of the index; none when it is missing or damaged.
std::vector<Entry> ReadIndex(const std::string& dir) {
    std::vector<Entry> entries;
    FileDescriptor file(::open((dir + "/" + kIndexName).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        return entries;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxIndexBytes) {
            return entries;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    if (!ParseIndex(text, entries)) {
        entries.clear();
    }
    return entries;
}

// Replaces the index; the caller holds the IndexLock.
bool WriteIndex(const std::string& dir, const std::vector<Entry>& entries) {
    std::string text(kIndexHeader);
    text += '\n';
    for (const Entry& entry : entries) {
        text += std::to_string(entry.stored) + '\t' + std::to_string(entry.size) + '\t' +
                entry.file + '\t' + EscapeField(entry.url) + '\n';
    }
    const std::string temp = dir + "/" + kIndexTempName;
    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool written =
        file.Get() >= 0 &&
        WriteAll(file.Get(),
                 std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) &&
        ::fsync(file.Get()) == 0 && file.Close();
    if (!written || std::rename(temp.c_str(), (dir + "/" + kIndexName).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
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
    if (extension.empty() || extension.size() > kMaxExtensionLength) {
        return {};
    }
    for (char c : extension) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return {};
        }
    }
    std::string out = ".";
    out.append(extension);
    return out;
}

// The file name for `url`: its hash and extension, with a counter when
// another URL already has that name.
std::string ChooseFileName(const std::vector<Entry>& entries, const std::string& url) {
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(UrlHash(url)));
    const std::string extension = ShortExtension(url);
    for (unsigned n = 0;; ++n) {
        std::string name = hex;
        if (n != 0) {
            name += '-';
            name += std::to_string(n);
        }
        name += extension;
        bool taken = false;
        for (const Entry& entry : entries) {
            taken = taken || (entry.file == name && entry.url != url);
        }
        if (!taken) {
            return name;
        }
    }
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
    // The record's size is a multiple of its alignment, so the texts after it
    // are aligned for char16_t.
    static_assert(sizeof(INTERNET_CACHE_ENTRY_INFO) % alignof(char16_t) == 0);
    const size_t needed =
        sizeof(INTERNET_CACHE_ENTRY_INFO) + (url.size() + 1 + path.size() + 1) * sizeof(char16_t);
    if (needed > UINT32_MAX) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (info == nullptr || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    auto* texts = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(info) +
                                              sizeof(INTERNET_CACHE_ENTRY_INFO));
    INTERNET_CACHE_ENTRY_INFO record;
    record.lpszSourceUrlName = texts;
    std::memcpy(texts, url.c_str(), (url.size() + 1) * sizeof(char16_t));
    record.lpszLocalFileName = texts + url.size() + 1;
    std::memcpy(record.lpszLocalFileName, path.c_str(), (path.size() + 1) * sizeof(char16_t));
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

class Walks {
  public:
    HCACHEENUM Add(Walk walk) {
        std::lock_guard lock(mutex_);
        const uintptr_t id = next_++;
        walks_.emplace(id, std::move(walk));
        return reinterpret_cast<HCACHEENUM>(id);
    }
    // Runs `use` on the walk under the lock; false when there is none.
    template <typename Use>
    bool With(HCACHEENUM handle, Use&& use) {
        std::lock_guard lock(mutex_);
        auto found = walks_.find(reinterpret_cast<uintptr_t>(handle));
        if (found == walks_.end()) {
            return false;
        }
        use(found->second);
        return true;
    }
    bool Remove(HCACHEENUM handle) {
        std::lock_guard lock(mutex_);
        return walks_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<uintptr_t, Walk> walks_;
    uintptr_t next_ = 0x1000;
};

Walks& OpenWalks() {
    static Walks walks;
    return walks;
}

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::system_error&) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return failure;
}

}  // namespace

bool GetUrlCacheEntryInfo(WideStringView url, INTERNET_CACHE_ENTRY_INFO* info, uint32_t* size) {
    return Guarded(false, [&] {
        const std::string dir = CacheDirectory();
        const std::string key = WideToUtf8(url);
        for (const Entry& entry : dir.empty() ? std::vector<Entry>() : ReadIndex(dir)) {
            if (entry.url == key) {
                return Pack(entry, dir, info, size);
            }
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    });
}

HCACHEENUM FindFirstUrlCacheEntry(const char16_t* pattern, INTERNET_CACHE_ENTRY_INFO* info,
                                  uint32_t* size) {
    return Guarded<HCACHEENUM>(nullptr, [&]() -> HCACHEENUM {
        if (pattern != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Walk walk;
        walk.dir = CacheDirectory();
        if (!walk.dir.empty()) {
            walk.entries = ReadIndex(walk.dir);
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
    return Guarded(false, [&] {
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
    if (!OpenWalks().Remove(walk)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

bool DeleteUrlCacheEntry(WideStringView url) {
    return Guarded(false, [&] {
        const std::string dir = CacheDirectory();
        if (dir.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        const std::string key = WideToUtf8(url);
        IndexLock lock(dir);
        std::vector<Entry> entries = ReadIndex(dir);
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& entry) { return entry.url == key; });
        if (!lock.Held() || found == entries.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        const std::string file = dir + "/" + found->file;
        entries.erase(found);
        if (!WriteIndex(dir, entries)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        ::unlink(file.c_str());
        return true;
    });
}

bool StoreUrlCacheEntry(WideStringView url, std::span<const uint8_t> body) {
    return Guarded(false, [&] {
        const std::string dir = CacheDirectory();
        std::error_code error;
        if (url.empty() || dir.empty() ||
            (std::filesystem::create_directories(dir, error), error)) {
            SetLastError(url.empty() ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
            return false;
        }
        // The answer is written whole under a name of its own before the
        // lock is taken; only the renames happen under it.
        std::string temp = dir + "/tmp-XXXXXX";
        FileDescriptor file(::mkostemp(temp.data(), O_CLOEXEC));
        if (file.Get() < 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        // Synced before the rename, so that after a crash a name in the
        // index never stands for a file shorter than it says.
        if (!WriteAll(file.Get(), body) || ::fsync(file.Get()) != 0 || !file.Close()) {
            ::unlink(temp.c_str());
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }

        const std::string key = WideToUtf8(url);
        IndexLock lock(dir);
        std::vector<Entry> entries = lock.Held() ? ReadIndex(dir) : std::vector<Entry>();
        const std::string name = ChooseFileName(entries, key);
        if (!lock.Held() || std::rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) {
            ::unlink(temp.c_str());
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        Entry stored{key, name, body.size(), static_cast<int64_t>(std::time(nullptr))};
        std::string replacedFile;
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& entry) { return entry.url == key; });
        if (found != entries.end()) {
            replacedFile = found->file;
            *found = std::move(stored);
        } else {
            entries.push_back(std::move(stored));
        }
        if (!WriteIndex(dir, entries)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        if (!replacedFile.empty() && replacedFile != name) {
            ::unlink((dir + "/" + replacedFile).c_str());
        }
        return true;
    });
}

}  // namespace orvella
