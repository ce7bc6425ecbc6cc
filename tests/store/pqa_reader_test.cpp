#include "store/pqa_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "decode/palm_bitmap.h"
#include "store/store_test_support.h"

namespace orvella {
namespace {

using testing::Bytes;
using testing::OneBitPalmBitmap;
using testing::PqaBuilder;
using testing::ReadFile;
using testing::Slice;
using testing::TestStore;
using testing::WriteFile;

Bytes Prefix(const Bytes& bytes, size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}

Bytes BufferBytes(const ByteBuffer& buffer) {
    return Bytes(buffer.Bytes().begin(), buffer.Bytes().end());
}

// A Palm bitmap of `pixelSize` bits per pixel, all white but one pixel.
Bytes PalmBitmap(uint16_t width, uint16_t height, uint8_t pixelSize) {
    const uint16_t rowBytes = static_cast<uint16_t>((width * pixelSize + 15) / 16 * 2);
    Bytes bitmap = OneBitPalmBitmap(width, height, rowBytes);
    bitmap[8] = pixelSize;
    return bitmap;
}

Bytes Converted(const Bytes& bitmap, int width, int height) {
    ByteBuffer bmp;
    EXPECT_TRUE(ConvertPalmBitmap(bitmap, bmp, width, height));
    return BufferBytes(bmp);
}

TEST(PqaReader, AnEmptyStoreGivesACountOfZeroInTwoBytes) {
    TestStore store;
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    EXPECT_EQ(store.Index(), Bytes({0, 0}));
    EXPECT_EQ(reader.ReadCount(), 0u);
}

TEST(PqaReader, ListsOnlyApplicationFilesInByteOrderOfTheirNames) {
    TestStore store;
    store.Add("b.pqa", "Bee");
    store.Add("C.PQA", "Sea");
    store.Add("a.pqa", "Ay");
    WriteFile(store.File("notes.txt"), {1, 2, 3});
    std::filesystem::create_directory(store.File("dir.pqa"));
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));

    EXPECT_EQ(store.Index().size(), 2u + 3 * 312);
    ASSERT_EQ(reader.ReadCount(), 3u);
    const char* const names[] = {"C.PQA", "a.pqa", "b.pqa"};
    const char* const titles[] = {"Sea", "Ay", "Bee"};
    for (uint32_t i = 0; i < 3; ++i) {
        std::string name;
        std::string title;
        reader.ReadNameAndTitle(i, name, title);
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(title, titles[i]);
    }
}

TEST(PqaReader, KeepsAtMost31BytesOfANameOrTitleAndZeroFillsTheField) {
    struct Case {
        size_t length;
        size_t kept;
    };
    const Case cases[] = {{5, 5}, {31, 31}, {32, 31}, {40, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TestStore store;
        const std::string fileName = std::string(c.length - 4, 'n') + ".pqa";
        const std::string title(c.length, 't');
        store.Add(fileName, title);
        PqaReader reader;
        ASSERT_TRUE(reader.ReInit(store.Dir()));

        const Bytes entry = store.Entry(0);
        ASSERT_EQ(entry.size(), 312u);
        EXPECT_EQ(Slice(entry, 0, 32), fileName.substr(0, c.kept) + std::string(32 - c.kept, '\0'));
        EXPECT_EQ(Slice(entry, 32, 32), title.substr(0, c.kept) + std::string(32 - c.kept, '\0'));
        std::string name;
        std::string readTitle;
        reader.ReadNameAndTitle(0, name, readTitle);
        EXPECT_EQ(name, fileName.substr(0, c.kept));
        EXPECT_EQ(readTitle, title.substr(0, c.kept));
    }
}

TEST(PqaReader, StoresIconsConvertedOrTheFallBackOnes) {
    const Bytes bigOneBit = PalmBitmap(32, 22, 1);
    const Bytes smallOneBit = PalmBitmap(15, 9, 1);
    const Bytes bigConverted = Converted(bigOneBit, kBigIconWidth, kBigIconHeight);
    const Bytes smallConverted = Converted(smallOneBit, kSmallIconWidth, kSmallIconHeight);
    const Bytes bigFallback = Prefix(TestStore::BigFallback(), 150);
    const Bytes smallFallback = Prefix(TestStore::SmallFallback(), 98);
    struct Case {
        const char* what;
        std::optional<Bytes> bigIcon;
        std::optional<Bytes> smallIcon;
        const Bytes& bigExpected;
        const Bytes& smallExpected;
    };
    const Case cases[] = {
        {"1-bit icons", bigOneBit, smallOneBit, bigConverted, smallConverted},
        {"no icons", std::nullopt, std::nullopt, bigFallback, smallFallback},
        {"only a big icon", bigOneBit, std::nullopt, bigConverted, smallFallback},
        // A 2-bit icon converts into a 4-bit BMP too large for the field.
        {"2-bit icons", PalmBitmap(32, 22, 2), PalmBitmap(15, 9, 2), bigFallback, smallFallback},
        // A header cut short converts into nothing.
        {"broken icons", Bytes{0, 32}, Bytes{0, 15}, bigFallback, smallFallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestStore store;
        store.Add("a.pqa", PqaBuilder().Title("A").BigIcon(c.bigIcon).SmallIcon(c.smallIcon));
        PqaReader reader;
        ASSERT_TRUE(reader.ReInit(store.Dir()));
        ASSERT_EQ(c.bigExpected.size(), 150u);
        ASSERT_EQ(c.smallExpected.size(), 98u);

        const Bytes entry = store.Entry(0);
        ASSERT_EQ(entry.size(), 312u);
        EXPECT_EQ(Bytes(entry.begin() + 64, entry.begin() + 214), c.bigExpected);
        EXPECT_EQ(Bytes(entry.begin() + 214, entry.end()), c.smallExpected);
        ByteBuffer icon;
        reader.ReadBigIcon(0, icon);
        EXPECT_EQ(BufferBytes(icon), c.bigExpected);
        reader.ReadSmallIcon(0, icon);
        EXPECT_EQ(BufferBytes(icon), c.smallExpected);
    }
}

TEST(PqaReader, AMissingOrShortFallBackIconLeavesZerosWhereItEnds) {
    TestStore store;
    store.Add("a.pqa");
    std::filesystem::remove(store.File("bigIcon.bmp"));
    WriteFile(store.File("smallIcon.bmp"), {9, 8, 7});
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));

    ByteBuffer icon;
    reader.ReadBigIcon(0, icon);
    EXPECT_EQ(BufferBytes(icon), Bytes(150, 0));
    reader.ReadSmallIcon(0, icon);
    Bytes small(98, 0);
    small[0] = 9;
    small[1] = 8;
    small[2] = 7;
    EXPECT_EQ(BufferBytes(icon), small);
}

// Only the first bytes of each file are read for the index; an application
// with a record list longer than that is read on from the file.
TEST(PqaReader, AnApplicationInfoBlockFarIntoTheFileIsStillRead) {
    TestStore store;
    PqaBuilder app;
    app.Title("Long list").SmallIcon(PalmBitmap(15, 9, 1));
    for (int i = 0; i < 600; ++i) {
        app.AddRecord("p" + std::to_string(i), 4, {});
    }
    ASSERT_GT(app.Build().appInfoOffset, 4096u);
    store.Add("long.pqa", app);
    store.Add("short.pqa", "Short");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));

    std::string name;
    std::string title;
    reader.ReadNameAndTitle(0, name, title);
    EXPECT_EQ(title, "Long list");
    ByteBuffer icon;
    reader.ReadSmallIcon(0, icon);
    EXPECT_EQ(BufferBytes(icon),
              Converted(PalmBitmap(15, 9, 1), kSmallIconWidth, kSmallIconHeight));
    reader.ReadNameAndTitle(1, name, title);
    EXPECT_EQ(title, "Short");
}

TEST(PqaReader, AnApplicationWithoutTitleOrHeaderListsWithAnEmptyTitle) {
    TestStore store;
    store.Add("a.pqa", PqaBuilder().TitleItem(std::nullopt));
    WriteFile(store.File("b.pqa"), {1, 2, 3});  // no header at all
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    ASSERT_EQ(reader.ReadCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        std::string name;
        std::string title;
        reader.ReadNameAndTitle(i, name, title);
        EXPECT_EQ(name, i == 0 ? "a.pqa" : "b.pqa");
        EXPECT_EQ(title, "");
    }
    EXPECT_EQ(Slice(store.Entry(1), 64, 150), Slice(TestStore::BigFallback(), 0, 150));
}

TEST(PqaReader, AnUnreadableApplicationKeepsAZeroFilledSlot) {
    TestStore store;
    // Permissions would not stop root; reading this process's memory at
    // offset 0 fails for everyone.
    std::filesystem::create_symlink("/proc/self/mem", store.File("a.pqa"));
    store.Add("b.pqa", "Second");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    ASSERT_EQ(reader.ReadCount(), 2u);
    EXPECT_EQ(store.Entry(0), Bytes(312, 0));
    std::string name;
    std::string title;
    reader.ReadNameAndTitle(1, name, title);
    EXPECT_EQ(title, "Second");
}

TEST(PqaReader, RemovingAnApplicationRenumbersTheRest) {
    TestStore store;
    store.Add("a.pqa", "Ay");
    store.Add("b.pqa", "Bee");
    store.Add("c.pqa", "Sea");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    ASSERT_EQ(reader.ReadCount(), 3u);

    std::filesystem::remove(store.File("a.pqa"));
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    ASSERT_EQ(reader.ReadCount(), 2u);
    std::string name;
    std::string title;
    reader.ReadNameAndTitle(0, name, title);
    EXPECT_EQ(name + " " + title, "b.pqa Bee");
    reader.ReadNameAndTitle(1, name, title);
    EXPECT_EQ(name + " " + title, "c.pqa Sea");
    reader.ReadNameAndTitle(2, name, title);
    EXPECT_EQ(name + title, "");
}

TEST(PqaReader, ReadsBeyondTheIndexGiveZerosOfTheFieldsLength) {
    TestStore store;
    store.Add("a.pqa");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));

    struct Case {
        uint32_t index;
        bool big;
        size_t size;
    };
    const Case cases[] = {{1, true, 150}, {1, false, 98}, {65535, true, 150}, {65535, false, 98}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ByteBuffer icon;
        if (c.big) {
            reader.ReadBigIcon(c.index, icon);
        } else {
            reader.ReadSmallIcon(c.index, icon);
        }
        EXPECT_EQ(BufferBytes(icon), Bytes(c.size, 0));
    }
}

TEST(PqaReader, ReadsFailCleanlyWhenTheIndexChangesUnderneath) {
    TestStore store;
    store.Add("a.pqa", "Ay");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));

    // Cut the file the reader holds open to its count alone.
    ASSERT_EQ(truncate(store.File("index.bin").c_str(), 2), 0);
    EXPECT_EQ(reader.ReadCount(), 1u);
    std::string name = "x";
    std::string title = "x";
    reader.ReadNameAndTitle(0, name, title);
    EXPECT_EQ(name + title, "");
    ByteBuffer icon;
    reader.ReadBigIcon(0, icon);
    EXPECT_EQ(BufferBytes(icon), Bytes(150, 0));

    // Then remove it: the reader still holds what it opened.
    ASSERT_TRUE(std::filesystem::remove(store.File("index.bin")));
    EXPECT_EQ(reader.ReadCount(), 1u);
}

TEST(PqaReader, ARebuildReplacesTheIndexWholeInsteadOfRewritingIt) {
    TestStore store;
    store.Add("a.pqa", "Ay");
    store.Add("b.pqa", "Bee");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    const Bytes before = store.Index();
    ASSERT_EQ(before.size(), 2 + 2 * 312u);

    // A reader that opened the index before the rebuild, as another process
    // listing the store at that moment.
    const FileDescriptor old(::open(store.File("index.bin").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old.IsOpen());
    std::filesystem::remove(store.File("a.pqa"));
    ASSERT_TRUE(reader.ReInit(store.Dir()));

    Bytes seen(before.size() + 1);
    EXPECT_EQ(ReadFully(old.Get(), seen.data(), seen.size(), 0), before.size());
    seen.resize(before.size());
    EXPECT_EQ(seen, before);
    EXPECT_EQ(store.Index().size(), 2 + 312u);
    EXPECT_EQ(reader.ReadCount(), 1u);
}

TEST(PqaReader, ALinkAtTheIndexIsReplacedNotFollowed) {
    TestStore store;
    store.Add("a.pqa", "Ay");
    const Bytes outside = {'k', 'e', 'e', 'p'};
    WriteFile(store.Outside("elsewhere.txt"), outside);
    std::filesystem::create_symlink(store.Outside("elsewhere.txt"), store.File("index.bin"));

    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    EXPECT_EQ(ReadFile(store.Outside("elsewhere.txt")), outside);
    EXPECT_FALSE(std::filesystem::is_symlink(store.File("index.bin")));
    EXPECT_EQ(store.Index().size(), 2 + 312u);
    EXPECT_EQ(reader.ReadCount(), 1u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.Dir()),
                            std::filesystem::directory_iterator()),
              4);
}

TEST(PqaReader, ReInitFailsWithoutAStoreDirectoryAndLeavesNoIndex) {
    TestStore store;
    store.Add("a.pqa");
    PqaReader reader;
    ASSERT_TRUE(reader.ReInit(store.Dir()));
    ASSERT_EQ(reader.ReadCount(), 1u);

    EXPECT_FALSE(reader.ReInit(store.File("missing")));
    EXPECT_EQ(reader.ReadCount(), 0u);
    ByteBuffer icon;
    reader.ReadSmallIcon(0, icon);
    EXPECT_EQ(BufferBytes(icon), Bytes(98, 0));
}

}  // namespace
}  // namespace orvella
