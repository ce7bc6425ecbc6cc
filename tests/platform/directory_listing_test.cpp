#include "platform/directory_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace orvella {
namespace {

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(DirectoryListingTest, ListsMatchingFilesInByteOrder) {
    testing::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    for (const char* name : {"b.pqa", "A.PQA", "a.pqa", "\xc3\xa9t\xc3\xa9.pqa", "Z.Pqa",
                             "notes.txt", "pqa", "x.pqa.bak"}) {
        Touch(dir.File(name));
    }
    // A directory with a matching name is no file.
    std::filesystem::create_directory(dir.File("folder.pqa"));

    std::vector<std::string> names = {"stale"};
    ASSERT_TRUE(ListDirectory(dir.Path(), ".pqa", names));
    const std::vector<std::string> expected = {"A.PQA", "Z.Pqa", "a.pqa", "b.pqa",
                                               "\xc3\xa9t\xc3\xa9.pqa"};
    EXPECT_EQ(names, expected);
}

TEST(DirectoryListingTest, EmptySuffixListsEveryFile) {
    testing::TempDir dir;
    Touch(dir.File("b"));
    Touch(dir.File("a.bmp"));
    std::vector<std::string> names;
    ASSERT_TRUE(ListDirectory(dir.Path(), "", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b"}));
}

TEST(DirectoryListingTest, FailsForAMissingDirectory) {
    testing::TempDir dir;
    std::vector<std::string> names = {"stale"};
    EXPECT_FALSE(ListDirectory(dir.File("missing"), ".pqa", names));
    EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace orvella
