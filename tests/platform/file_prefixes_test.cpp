#include "platform/file_prefixes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pqa_builder.h"
#include "support/temp_dir.h"

namespace orvella {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::WriteFile;

constexpr uint32_t kPrefix = 64;

struct Seen {
    size_t index = 0;
    int error = 0;
    Bytes bytes;
    bool whole = false;
};

std::vector<Seen> Visit(const std::string& dir, const std::vector<std::string>& names,
                        PrefixReading reading, bool* result = nullptr) {
    std::vector<Seen> seen;
    const bool ok = ForEachFilePrefix(
        dir, names, kPrefix,
        [&](size_t i, const FilePrefix& prefix) {
            seen.push_back(
                {i, prefix.error, Bytes(prefix.bytes.begin(), prefix.bytes.end()), prefix.whole});
        },
        reading);
    if (result != nullptr) {
        *result = ok;
    }
    return seen;
}

Bytes Counting(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i);
    }
    return bytes;
}

class FilePrefixesTest : public ::testing::TestWithParam<PrefixReading> {};

// More files than one batch of the ring holds, of every size around the
// prefix, with failures among them: each is visited once, in order, with its
// own bytes.
TEST_P(FilePrefixesTest, VisitsEveryFileInOrderWithItsFirstBytes) {
    TempDir dir;
    const size_t sizes[] = {0, 1, kPrefix - 1, kPrefix, kPrefix + 1, 5000};
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "file" + std::to_string(i);
        names.push_back(name);
        contents.push_back(Counting(sizes[i % std::size(sizes)], static_cast<uint8_t>(i)));
        WriteFile(dir.File(name), contents.back());
    }
    names[7] = "missing";
    std::filesystem::create_directory(dir.File("folder"));
    names[23] = "folder";

    const std::vector<Seen> seen = Visit(dir.Path(), names, GetParam());
    ASSERT_EQ(seen.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(seen[i].index, i);
        if (i == 7 || i == 23) {
            EXPECT_EQ(seen[i].error, i == 7 ? ENOENT : EISDIR);
            EXPECT_TRUE(seen[i].bytes.empty());
            continue;
        }
        const Bytes& content = contents[i];
        const size_t kept = std::min<size_t>(content.size(), kPrefix);
        EXPECT_EQ(seen[i].error, 0);
        EXPECT_EQ(seen[i].bytes, Bytes(content.begin(), content.begin() + static_cast<long>(kept)));
        EXPECT_EQ(seen[i].whole, content.size() < kPrefix);
    }
}

TEST_P(FilePrefixesTest, AMissingDirectoryVisitsNothing) {
    TempDir dir;
    bool ok = true;
    EXPECT_TRUE(Visit(dir.File("gone"), {"a", "b"}, GetParam(), &ok).empty());
    EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(BothWays, FilePrefixesTest,
                         ::testing::Values(PrefixReading::Batched, PrefixReading::OneByOne),
                         [](const auto& info) {
                             return info.param == PrefixReading::Batched ? "Batched" : "OneByOne";
                         });

}  // namespace
}  // namespace orvella
