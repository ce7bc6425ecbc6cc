#include "shell/cache_clearing.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/debug_output.h"
#include "platform/url_cache.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"

namespace orvella {
namespace {

std::span<const uint8_t> BytesOf(std::string_view text) {
    return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The source URLs of the cache's entries in the order a walk gives them.
std::vector<std::string> WalkedUrls() {
    std::vector<std::string> urls;
    std::vector<uint64_t> storage(64 * 1024);
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
    uint32_t size = static_cast<uint32_t>(storage.size() * sizeof(uint64_t));
    HCACHEENUM walk = FindFirstUrlCacheEntry(nullptr, info, &size);
    if (walk == nullptr) {
        return urls;
    }
    do {
        urls.push_back(WideToUtf8(info->lpszSourceUrlName));
        size = static_cast<uint32_t>(storage.size() * sizeof(uint64_t));
    } while (FindNextUrlCacheEntry(walk, info, &size));
    FindCloseUrlCache(walk);
    return urls;
}

// A cache of the test's own, and the debug channel written to a file.
class CacheClearingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("ORVELLA_DEBUG", dir_.File("debug.log").c_str(), 1);
        ReopenDebugOutput();
    }
    void TearDown() override {
        ::unsetenv("ORVELLA_DEBUG");
        ReopenDebugOutput();
    }
    std::string DebugLines() const {
        std::ifstream file(dir_.File("debug.log"), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    testing::TempDir dir_;
    const testing::ScopedVariable cache_{"XDG_CACHE_HOME", dir_.File("cache").c_str()};
};

// Every entry goes, the long one too, which needs a larger buffer than the
// first; each after the first leaves a line.
TEST_F(CacheClearingTest, DeletesEveryEntryAndReportsAllButTheFirst) {
    const std::string longUrl = "http://example.net/" + std::string(400, 'y') + ".gif";
    for (const std::string& url :
         {std::string("http://example.com/a.gif"), std::string("http://example.org/b"), longUrl}) {
        ASSERT_TRUE(StoreUrlCacheEntry(Utf8ToWide(url), BytesOf("answer")));
    }
    const std::vector<std::string> walked = WalkedUrls();
    ASSERT_EQ(walked.size(), 3u);
    ASSERT_NE(walked.front(), longUrl) << "the walk must come to the long entry later";

    ClearCache();

    EXPECT_TRUE(WalkedUrls().empty());
    EXPECT_EQ(DebugLines(), "Deleting " + walked[1] + "\nDeleting " + walked[2] + "\n");
    // Only the cache's lock file is left.
    std::vector<std::string> left;
    for (const auto& file :
         std::filesystem::directory_iterator(dir_.File("cache/orvella/urlcache"))) {
        left.push_back(file.path().filename().string());
    }
    EXPECT_EQ(left, (std::vector<std::string>{"lock"}));
}

TEST_F(CacheClearingTest, AnEmptyOrMissingCacheIsLeftAsItIs) {
    ClearCache();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("cache")));

    ASSERT_TRUE(StoreUrlCacheEntry(u"http://example.com/only", BytesOf("answer")));
    ClearCache();
    EXPECT_TRUE(WalkedUrls().empty());
    ClearCache();
    EXPECT_EQ(DebugLines(), "");
}

}  // namespace
}  // namespace orvella
