/*
 * Tests the URL cache kept under the directory named by XDG_CACHE_HOME. The cache stores an answer
 * for a URL, looks it up into a caller's buffer, deletes it, and walks every entry through a
 * find-first, find-next and close handle. The fixture gives each test a fresh temporary home, so
 * entries from one test never reach another. Fetch follows the two-call order the lookup needs: it
 * first asks with no buffer to learn the size, then asks again with an 8-byte-aligned buffer of
 * that size. Some tests rewrite an entry's record file by hand to check that damaged or
 * first-version records read as no entry.
 */
#include "platform/url_cache.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "support/temp_dir.h"

namespace orvella {
namespace {

// Views the string's bytes as the span the store call takes, without copying them. The span is
// valid only while the string lives, so callers pass temporaries that last until the call returns.
std::span<const uint8_t> Bytes(const std::string& text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Reads the whole file in binary mode into one string, so answers are compared byte for byte.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An entry read into a buffer of its own, 8-byte aligned.
struct Fetched {
    // uint64_t elements give the buffer the 8-byte alignment the struct needs. The strings the
    // entry points to are packed into this same buffer after the struct.
    std::vector<uint64_t> storage;
    // Points into storage, so it is valid only while this object's storage is unchanged; a copied
    // Fetched would still point at the original buffer.
    INTERNET_CACHE_ENTRY_INFO* info = nullptr;

    WideString Url() const { return info->lpszSourceUrlName; }
    std::string LocalFile() const { return WideToUtf8(info->lpszLocalFileName); }
};

// Returns false when the entry is missing or refused, leaving the first call's error readable; a
// first call that succeeds with no buffer also counts as failure. The size rounds up to whole
// words: a needed size of 13 gives (13 + 7) / 8 = 2 words, which is 16 bytes.
bool Fetch(WideStringView url, Fetched& out) {
    uint32_t size = 0;
    if (GetUrlCacheEntryInfo(url, nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    out.storage.assign((size + 7) / 8, 0);
    out.info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(out.storage.data());
    return GetUrlCacheEntryInfo(url, out.info, &size);
}

class UrlCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(home_.Path().empty());
        // Overwrites any earlier value, so the cache lives in this test's home, under the path
        // CacheDir builds.
        setenv("XDG_CACHE_HOME", home_.Path().c_str(), 1);
    }
    std::string CacheDir() const { return home_.Path() + "/orvella/urlcache"; }

    // The path of the one record in the cache and the name of its answer.
    void OnlyEntryFiles(std::string& recordPath, std::string& answerName) const {
        // Tells the files apart by name alone: the one ending in .entry is the record, and
        // anything but the lock is the answer. With more than one entry, the last file seen of
        // each kind wins, so callers store a single entry first.
        for (const auto& file : std::filesystem::directory_iterator(CacheDir())) {
            const std::string name = file.path().filename().string();
            if (name.ends_with(".entry")) {
                recordPath = file.path().string();
            } else if (name != "lock") {
                answerName = name;
            }
        }
    }

    // A new temporary directory for each test, set as XDG_CACHE_HOME in SetUp.
    testing::TempDir home_;
};

TEST_F(UrlCacheTest, PacksAnEntryIntoTheCallersBuffer) {
    const WideString url = u"http://example.org/pics/logo.gif?size=2";
    ASSERT_TRUE(StoreUrlCacheEntry(url, Bytes("GIF89a...")));

    // Too small a buffer names the size needed, and leaves it alone.
    uint32_t size = 0;
    // A null buffer asks only for the size: the call fails with ERROR_INSUFFICIENT_BUFFER and
    // writes the needed size into size.
    EXPECT_FALSE(GetUrlCacheEntryInfo(url, nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    const uint32_t needed = size;
    ASSERT_GT(needed, sizeof(INTERNET_CACHE_ENTRY_INFO));
    // One word more than needed, with every byte filled with 0xAA, lets the test see any write
    // past the needed size or into a buffer that is refused.
    std::vector<uint64_t> storage((needed + 7) / 8 + 1, 0xAAAAAAAAAAAAAAAAULL);
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
    // A buffer one byte short must still be refused, and size must come back as the full needed
    // size.
    size = needed - 1;
    EXPECT_FALSE(GetUrlCacheEntryInfo(url, info, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, needed);
    // The first word still holds the fill, so the refused call wrote nothing into the buffer.
    EXPECT_EQ(storage[0], 0xAAAAAAAAAAAAAAAAULL);

    size = needed;
    ASSERT_TRUE(GetUrlCacheEntryInfo(url, info, &size));
    EXPECT_EQ(info->dwStructSize, sizeof(INTERNET_CACHE_ENTRY_INFO));
    EXPECT_EQ(WideString(info->lpszSourceUrlName), url);
    const std::string local = WideToUtf8(info->lpszLocalFileName);
    EXPECT_TRUE(local.starts_with(CacheDir() + "/")) << local;
    EXPECT_TRUE(local.ends_with(".gif")) << local;
    EXPECT_EQ(FileText(local), "GIF89a...");
    // "GIF89a..." is nine bytes, and the high half of the size is zero.
    EXPECT_EQ(info->dwSizeLow, 9u);
    EXPECT_EQ(info->dwSizeHigh, 0u);
    EXPECT_GT(info->lastModifiedTime, 1600000000);
    // Nothing is written past the size needed.
    const auto* bytes = reinterpret_cast<const uint8_t*>(storage.data());
    // The byte at offset needed is the first byte of the extra word, so it must still hold the
    // fill.
    EXPECT_EQ(bytes[needed], 0xAA);
    const auto* end = bytes + needed;
    // The source URL comes first, then the local file name, and both lie before the end of the
    // needed size.
    EXPECT_LT(reinterpret_cast<const uint8_t*>(info->lpszLocalFileName), end);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(info->lpszSourceUrlName),
              reinterpret_cast<const uint8_t*>(info->lpszLocalFileName));
}

TEST_F(UrlCacheTest, MissingEntryAndMissingSize) {
    // The buffer is large enough, so the failure can only come from the missing entry, which gives
    // ERROR_FILE_NOT_FOUND; deleting it gives the same error.
    uint32_t size = 4096;
    std::vector<uint64_t> storage(512);
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
    EXPECT_FALSE(GetUrlCacheEntryInfo(u"http://example.org/none", info, &size));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteUrlCacheEntry(u"http://example.org/none"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(StoreUrlCacheEntry(u"http://example.org/", Bytes("x")));
    // A null size pointer is refused with ERROR_INVALID_PARAMETER even when the entry exists.
    EXPECT_FALSE(GetUrlCacheEntryInfo(u"http://example.org/", info, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(UrlCacheTest, KeepsOnlyShortExtensionsOfThePath) {
    struct Case {
        const char16_t* url;
        const char* extension;  // "" for none
    };
    // Only the last segment of the path gives an extension, and the query and fragment are
    // ignored, so page.html?q=1.png#x.jpg gives .html. A dot in a directory or in the host gives
    // none, and so does a long extension or one holding a percent escape.
    const Case cases[] = {
        {u"http://h/a/logo.gif", ".gif"},  {u"http://h/a/page.html?q=1.png#x.jpg", ".html"},
        {u"http://h/dir.d/file", ""},      {u"http://h.example.com", ""},
        {u"http://h/archive.toolong", ""}, {u"http://h/weird.g%69f", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        ASSERT_TRUE(StoreUrlCacheEntry(c.url, Bytes("body")));
        Fetched entry;
        ASSERT_TRUE(Fetch(c.url, entry));
        // Cuts off the cache directory and its slash to leave the file name; everything from its
        // first dot is the extension, and a name with no dot has none.
        const std::string name = entry.LocalFile().substr(CacheDir().size() + 1);
        const size_t dot = name.find('.');
        EXPECT_EQ(dot == std::string::npos ? "" : name.substr(dot), c.extension);
    }
}

TEST_F(UrlCacheTest, StoringAgainReplacesTheAnswer) {
    const WideString url = u"http://example.org/a.txt";
    // The first answer is longer, so the second store must leave exactly six bytes, "second", and
    // no tail of the first.
    ASSERT_TRUE(StoreUrlCacheEntry(url, Bytes("first, longer answer")));
    ASSERT_TRUE(StoreUrlCacheEntry(url, Bytes("second")));
    Fetched entry;
    ASSERT_TRUE(Fetch(url, entry));
    EXPECT_EQ(entry.info->dwSizeLow, 6u);
    EXPECT_EQ(FileText(entry.LocalFile()), "second");

    ASSERT_TRUE(DeleteUrlCacheEntry(url));
    // Deleting removes the answer file itself, not only the record.
    EXPECT_FALSE(std::filesystem::exists(entry.LocalFile()));
    EXPECT_FALSE(Fetch(url, entry));
}

TEST_F(UrlCacheTest, ReadsTheDirectoryFromTheEnvironmentAtEveryCall) {
    ASSERT_TRUE(StoreUrlCacheEntry(u"http://example.org/", Bytes("x")));
    testing::TempDir other;
    // The entry stored under home_ is not found under the other directory, and is found again once
    // the variable is set back.
    setenv("XDG_CACHE_HOME", other.Path().c_str(), 1);
    Fetched entry;
    EXPECT_FALSE(Fetch(u"http://example.org/", entry));
    setenv("XDG_CACHE_HOME", home_.Path().c_str(), 1);
    EXPECT_TRUE(Fetch(u"http://example.org/", entry));
}

TEST_F(UrlCacheTest, WalksASnapshotWhileEntriesAreDeleted) {
    // The set orders the URLs so they can be compared with whatever order the walk gives. The tab
    // in the third URL checks that a tab inside a URL survives the record.
    const std::set<WideString> urls = {u"http://a.example/1", u"http://b.example/2.gif",
                                       u"http://c.example/x?y=\tz"};
    for (const WideString& url : urls) {
        // Each answer is its own URL's text, so the walk can match each local file against the URL
        // it is listed with.
        ASSERT_TRUE(StoreUrlCacheEntry(url, Bytes(WideToUtf8(url))));
    }

    std::vector<uint64_t> storage(1024);
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
    uint32_t size = 8;
    // Eight bytes are too small for any entry, so no handle is returned, and size is raised to
    // what the first entry needs.
    EXPECT_EQ(FindFirstUrlCacheEntry(nullptr, info, &size), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(size, 8u);
    // Only a null pattern is accepted; "*" is refused as an invalid parameter.
    EXPECT_EQ(FindFirstUrlCacheEntry(u"*", info, &size), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    size = storage.size() * 8;
    HCACHEENUM walk = FindFirstUrlCacheEntry(nullptr, info, &size);
    ASSERT_NE(walk, nullptr);
    std::set<WideString> seen;
    for (;;) {
        const WideString url = info->lpszSourceUrlName;
        EXPECT_EQ(FileText(WideToUtf8(info->lpszLocalFileName)), WideToUtf8(url));
        seen.insert(url);
        // Deleting the entry just given does not upset the walk.
        EXPECT_TRUE(DeleteUrlCacheEntry(url));
        // Each next call starts with 8 bytes, so every later entry first takes the too-small path.
        // The retry with the full buffer then shows that a refused call does not move the walk on.
        size = 8;
        if (!FindNextUrlCacheEntry(walk, info, &size)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) {
                break;
            }
            // Too small: the same entry goes to a larger buffer.
            ASSERT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            size = storage.size() * 8;
            ASSERT_TRUE(FindNextUrlCacheEntry(walk, info, &size));
        }
    }
    // The walk gave exactly the stored URLs.
    EXPECT_EQ(seen, urls);
    EXPECT_TRUE(FindCloseUrlCache(walk));
    // A handle closes once. Closing it again, or walking with it, fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FindCloseUrlCache(walk));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextUrlCacheEntry(walk, info, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    size = storage.size() * 8;
    // Every entry was deleted during the walk, so a new walk finds nothing and returns no handle.
    EXPECT_EQ(FindFirstUrlCacheEntry(nullptr, info, &size), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
}

// Each entry has a record beside its answer; a damaged one, or one whose
// answer is missing or of another size, is no entry.
TEST_F(UrlCacheTest, TakesADamagedRecordAsNoEntry) {
    using namespace std::string_literals;
    // Every record opens with this version 2 header. Each row below breaks one part of the
    // tab-separated line that follows it: time, size, answer file name, the URL, and the answering
    // URL. A sound line for the entry stored below has size 5, matching "hello".
    const std::string header = "orvella-urlcache-entry 2\n";
    // The rows hold an answer name that climbs out of the directory or names the lock, a backslash
    // before x, a NUL inside the name, a wrong size, an extra line, a missing or empty answering
    // URL, an unescaped tab, and a version 1 header.
    const std::string damaged[] = {
        "",
        "not a record at all",
        header,
        header + "1700000000\t5\tANSWER\thttp://h/\thttp://h/",  // line cut short
        header + "1700000000\tfive\tANSWER\thttp://h/\thttp://h/\n",
        header + "1700000000\t5\t../../victim\thttp://h/\thttp://h/\n",
        header + "1700000000\t5\tlock\thttp://h/\thttp://h/\n",
        header + "1700000000\t5\tANSWER\thttp://h/\\x\thttp://h/\n",
        header + "1700000000\t5\tANSWER\0\thttp://h/\thttp://h/\n"s,
        header + "1700000000\t4\tANSWER\thttp://h/\thttp://h/\n",  // the answer has 5 bytes
        header + "1700000000\t5\tANSWER\thttp://h/\thttp://h/\n1\t2\t3\t4\t5\n",
        header + "1700000000\t5\tANSWER\thttp://h/\n",        // no answering URL
        header + "1700000000\t5\tANSWER\thttp://h/\t\n",      // an empty one
        header + "1700000000\t5\tANSWER\thttp://h/\th\t/\n",  // a tab not escaped
        "orvella-urlcache-entry 1\n1700000000\t5\tANSWER\thttp://h/\thttp://h/\n",
    };
    // A file outside the cache that a damaged record names must survive.
    const std::string victim = home_.Path() + "/victim";
    // From the cache directory, ../../victim reaches this file in the home. It must keep its text
    // through every lookup, delete and walk below.
    std::ofstream(victim) << "keep me";
    for (std::string record : damaged) {
        // Each row starts from an empty cache that holds one sound 5-byte entry, whose record is
        // then overwritten.
        std::filesystem::remove_all(CacheDir());
        ASSERT_TRUE(StoreUrlCacheEntry(u"http://h/", Bytes("hello")));
        std::string recordPath;
        std::string answer;
        OnlyEntryFiles(recordPath, answer);
        ASSERT_FALSE(recordPath.empty());
        // Puts the real answer file's name where the row says ANSWER, so only the broken part
        // differs from a sound record.
        if (const size_t at = record.find("ANSWER"); at != std::string::npos) {
            record.replace(at, 6, answer);
        }
        SCOPED_TRACE(record);
        std::ofstream(recordPath, std::ios::binary | std::ios::trunc) << record;

        Fetched entry;
        EXPECT_FALSE(Fetch(u"http://h/", entry));
        // Deleting also finds no entry, so it cannot remove the file a damaged record names.
        EXPECT_FALSE(DeleteUrlCacheEntry(u"http://h/"));
        uint32_t size = 4096;
        std::vector<uint64_t> storage(512);
        EXPECT_EQ(FindFirstUrlCacheEntry(
                      nullptr, reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data()), &size),
                  nullptr);
        // The walk skips the damaged record, and with no other entry it returns no handle.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        // Storing again writes a sound record.
        ASSERT_TRUE(StoreUrlCacheEntry(u"http://h/", Bytes("again")));
        // The fresh store replaced the damaged record, so the lookup works again.
        ASSERT_TRUE(Fetch(u"http://h/", entry));
        EXPECT_EQ(FileText(entry.LocalFile()), "again");
    }
    // Checked once all rows are done: no row changed or removed the file outside the cache.
    EXPECT_EQ(FileText(victim), "keep me");
}

TEST_F(UrlCacheTest, KeepsTheUrlThatGaveTheAnswer) {
    struct Case {
        const char16_t* url;
        const char16_t* finalUrl;  // as stored
        const char16_t* given;     // as a lookup and a walk give it
    };
    // A final URL is stored with the entry and given back as lpszFinalUrlName, tab included. An
    // empty one makes the lookup give the asked URL instead. In both rows the source name stays
    // the asked URL.
    const Case cases[] = {
        {u"http://h/asked", u"http://h/final?x=1\t", u"http://h/final?x=1\t"},
        {u"http://h/plain", u"", u"http://h/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        ASSERT_TRUE(StoreUrlCacheEntry(c.url, Bytes("answer"), c.finalUrl));
        Fetched entry;
        ASSERT_TRUE(Fetch(c.url, entry));
        EXPECT_EQ(entry.Url(), c.url);
        EXPECT_EQ(WideString(entry.info->lpszFinalUrlName), c.given);
        EXPECT_EQ(FileText(entry.LocalFile()), "answer");
        std::vector<uint64_t> storage(1024);
        auto* walked = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
        uint32_t size = storage.size() * 8;
        // The walk gives the same final URL as the lookup. Each row deletes its entry, so the
        // walk's first entry is the one just stored.
        HCACHEENUM walk = FindFirstUrlCacheEntry(nullptr, walked, &size);
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(WideString(walked->lpszFinalUrlName), c.given);
        EXPECT_TRUE(FindCloseUrlCache(walk));
        ASSERT_TRUE(DeleteUrlCacheEntry(c.url));
    }
}

// Caches whose records are of the first version name no answering URL, and
// kept a redirected answer under the URL asked for too: a lookup cannot tell
// which URL such an answer must be shown under, so it finds none. Clearing
// the cache still lists and removes them.
TEST_F(UrlCacheTest, ARecordOfTheFirstVersionIsNoAnswerButIsCleared) {
    ASSERT_TRUE(StoreUrlCacheEntry(u"http://h/old", Bytes("moved here")));
    std::string recordPath;
    std::string answer;
    OnlyEntryFiles(recordPath, answer);
    ASSERT_FALSE(recordPath.empty());
    // Rewrites the record as version 1: the header, then the time, size 10 for "moved here", the
    // answer name and the URL, with no answering URL.
    std::ofstream(recordPath, std::ios::binary | std::ios::trunc)
        << "orvella-urlcache-entry 1\n1700000000\t10\t" << answer << "\thttp://h/old\n";

    Fetched entry;
    EXPECT_FALSE(Fetch(u"http://h/old", entry));
    // The lookup reports a version 1 record as a missing entry, not as a damaged one.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    std::vector<uint64_t> storage(1024);
    auto* walked = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
    uint32_t size = storage.size() * 8;
    HCACHEENUM walk = FindFirstUrlCacheEntry(nullptr, walked, &size);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(WideString(walked->lpszSourceUrlName), u"http://h/old");
    // A walk still lists it, with an empty final URL, and finds no other entry.
    EXPECT_EQ(WideString(walked->lpszFinalUrlName), u"");
    EXPECT_FALSE(FindNextUrlCacheEntry(walk, walked, &size));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(FindCloseUrlCache(walk));
    EXPECT_TRUE(DeleteUrlCacheEntry(u"http://h/old"));
    // Deleting removes both the record and its answer file.
    EXPECT_FALSE(std::filesystem::exists(recordPath));
    EXPECT_FALSE(std::filesystem::exists(CacheDir() + "/" + answer));
}

// A URL whose path ends in ".entry" must not give its answer the name of
// its own record.
TEST_F(UrlCacheTest, AnAnswerNeverTakesItsRecordsName) {
    // The path's extension is .entry, yet the answer must still be stored and read back with its
    // own text.
    ASSERT_TRUE(StoreUrlCacheEntry(u"http://h/list.entry", Bytes("answer")));
    Fetched entry;
    ASSERT_TRUE(Fetch(u"http://h/list.entry", entry));
    EXPECT_EQ(FileText(entry.LocalFile()), "answer");
}

TEST_F(UrlCacheTest, ConcurrentStoresLeaveAConsistentCache) {
    constexpr int kThreads = 8;
    constexpr int kStores = 12;
    // Each thread stores 12 URLs of its own, and after each one it also replaces the shared entry,
    // so the shared entry gets 8 × 12 = 96 racing stores.
    const auto url = [](int thread, int n) {
        return Utf8ToWide("http://example.org/t" + std::to_string(thread) + "/" +
                          std::to_string(n) + ".txt");
    };
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kStores; ++n) {
                // Failures are summed atomically and checked once all threads have joined.
                failures += StoreUrlCacheEntry(url(t, n), Bytes(WideToUtf8(url(t, n)))) ? 0 : 1;
                // Every thread also replaces one shared entry.
                failures += StoreUrlCacheEntry(u"http://example.org/shared",
                                               Bytes("from thread " + std::to_string(t)))
                                ? 0
                                : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kStores; ++n) {
            Fetched entry;
            ASSERT_TRUE(Fetch(url(t, n), entry)) << t << " " << n;
            EXPECT_EQ(FileText(entry.LocalFile()), WideToUtf8(url(t, n)));
        }
    }
    Fetched shared;
    ASSERT_TRUE(Fetch(u"http://example.org/shared", shared));
    EXPECT_TRUE(FileText(shared.LocalFile()).starts_with("from thread "));
    // Whichever thread stored last, the shared answer's text and its recorded size must come from
    // the same store.
    EXPECT_EQ(FileText(shared.LocalFile()).size(), shared.info->dwSizeLow);
    // Only the entries' answers and records and the lock remain: no
    // temporary file and no replaced answer is left behind.
    size_t files = 0;
    for (const auto& file : std::filesystem::directory_iterator(CacheDir())) {
        (void)file;
        ++files;
    }
    // Each entry has an answer and a record: 96 own entries plus the shared one make 97, and 2 ×
    // 97 + 1 for the lock gives 195.
    EXPECT_EQ(files, static_cast<size_t>(2 * (kThreads * kStores + 1) + 1));
}

}  // namespace
}  // namespace orvella
