#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "decode/palm_bitmap.h"
#include "store/pqa_reader.h"
#include "store/store_files.h"
#include "store/store_test_support.h"

namespace orvella {
namespace {

using testing::Bytes;
using testing::OneBitPalmBitmap;
using testing::PageHtml;
using testing::PagePayload;
using testing::PqaBuilder;
using testing::TestStore;
using testing::WriteFile;

std::string BmpOf(const Bytes& bitmap) {
    ByteBuffer bmp;
    EXPECT_TRUE(ConvertPalmBitmap(bitmap, bmp));
    return std::string(bmp.Text());
}

UrlParts Local(std::u16string app, std::u16string rest) {
    UrlParts parts;
    parts.local = true;
    parts.app = std::move(app);
    parts.rest = std::move(rest);
    return parts;
}

class Serve : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.Add("Weather.pqa", PqaBuilder()
                                      .DatabaseName("Weather.pqa")
                                      .Title("Weather")
                                      .AddRecord("index.html", 4, PagePayload("index"))
                                      .AddRecord("about.html", 4, PagePayload("about"))
                                      .AddRecord("news.html", 4, PagePayload("news"))
                                      .AddRecord("2page.html", 4, PagePayload("twopage"))
                                      .AddRecord("Logo.bmp", 5, image_)
                                      .AddRecord("other", 7, {1, 2, 3, 4})
                                      .AddRecord("empty.html", 4, {}));
        store_.Add("Picture.pqa", PqaBuilder().Title("Picture").AddRecord("logo", 5, image_));
        WriteFile(store_.File("calendar.bmp"), {'B', 'M', 1, 2, 3});
        WriteFile(store_.Outside("secret.txt"), {'s', 'e', 'c'});
        ASSERT_TRUE(reader_.ReInit(store_.Dir()));
    }

    // The buffer holds an earlier answer, as a reused one would: a miss
    // must not serve it again.
    std::string Served(const UrlParts& parts) {
        ByteBuffer out;
        out.Append("stale");
        EXPECT_TRUE(reader_.Serve(parts, out));
        return std::string(out.Text());
    }

    std::string Icon(uint32_t index, bool big) {
        ByteBuffer icon;
        big ? reader_.ReadBigIcon(index, icon) : reader_.ReadSmallIcon(index, icon);
        return std::string(icon.Text());
    }

    TestStore store_;
    PqaReader reader_;
    const Bytes image_ = OneBitPalmBitmap(8, 4, 2);
};

TEST_F(Serve, ChoosesTheSourceFromTheAddress) {
    UrlParts listPage;
    listPage.listPage = true;
    UrlParts listView = listPage;
    listView.listLayout = true;
    UrlParts calendar = Local(u"local", u"calendar.bmp");
    calendar.localFile = true;

    ByteBuffer icons;
    reader_.GenerateListPage(PqaReader::Layout::Icons, icons);
    ByteBuffer list;
    reader_.GenerateListPage(PqaReader::Layout::List, list);

    struct Case {
        const char* what;
        UrlParts parts;
        std::string expected;
    };
    const Case cases[] = {
        {"list page", listPage, std::string(icons.Text())},
        {"list view", listView, std::string(list.Text())},
        {"store file", calendar, "BM\x01\x02\x03"},
        {"first page", Local(u"Weather.pqa", u""), PageHtml("index")},
        {"number", Local(u"Weather.pqa", u"2"), PageHtml("news")},
        {"digits then letters", Local(u"Weather.pqa", u"1a"), PageHtml("about")},
        {"no letter, no digit", Local(u"Weather.pqa", u"_top"), PageHtml("index")},
        {"a number even when a record has the name", Local(u"Weather.pqa", u"2page.html"),
         PageHtml("news")},
        {"name", Local(u"Weather.pqa", u"about.html"), PageHtml("about")},
        {"name in another case", Local(u"Weather.pqa", u"ABOUT.Html"), PageHtml("about")},
        {"image record", Local(u"Weather.pqa", u"Logo.bmp"), BmpOf(image_)},
        {"image as first record", Local(u"Picture.pqa", u""), BmpOf(image_)},
        {"application name in another case", Local(u"weather.pqa", u""), ""},
        {"big icon", Local(u"1", u"bigIcon"), Icon(1, true)},
        {"small icon", Local(u"0", u"smallIcon"), Icon(0, false)},
        {"icon of no entry", Local(u"2", u"bigIcon"), ""},
        {"icon of a negative entry", Local(u"-1", u"smallIcon"), ""},
        // Compared with regard to case, so this is a record name.
        {"record name like an icon", Local(u"1", u"BigIcon"), ""},
        {"number at the record count", Local(u"Weather.pqa", u"7"), ""},
        {"negative number", Local(u"Weather.pqa", u"-1"), ""},
        {"unknown name", Local(u"Weather.pqa", u"missing.html"), ""},
        {"name Windows-1252 lacks", Local(u"Weather.pqa", u"ab\u0101"), ""},
        {"record of another kind", Local(u"Weather.pqa", u"other"), ""},
        {"empty payload", Local(u"Weather.pqa", u"empty.html"), ""},
        {"no such application", Local(u"Nothing.pqa", u""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Served(c.parts), c.expected);
    }
    EXPECT_EQ(Icon(1, true).size(), 150u);
    EXPECT_EQ(Icon(0, false).size(), 98u);
}

TEST_F(Serve, RefusesNamesThatLeaveTheStore) {
    const std::u16string names[] = {
        u"../secret.txt",
        u"..",
        u".",
        u"",
        u"a/b",
        u"..\\secret.txt",
        u"/etc/passwd",
        std::u16string(u"calendar.bmp\0x", 14),
    };
    for (const std::u16string& name : names) {
        SCOPED_TRACE(WideToUtf8(name));
        UrlParts file = Local(u"local", name);
        file.localFile = true;
        EXPECT_EQ(Served(file), "");
        EXPECT_EQ(Served(Local(name, u"")), "");
        EXPECT_EQ(Served(Local(name, u"index.html")), "");
    }
    // The same file is served by its plain name.
    WriteFile(store_.File("secret.txt"), {'o', 'k'});
    UrlParts file = Local(u"local", u"secret.txt");
    file.localFile = true;
    EXPECT_EQ(Served(file), "ok");
}

// The program's own files of the store are never served, however the
// address spells them, while a picture beside them is.
TEST_F(Serve, NeverServesTheRunningProgramsOwnFiles) {
    WriteFile(store_.File("cmd.tmp"), {'/', 0, 'h', 0, 0, 0});
    WriteFile(store_.File("orvella.lock"), {'4', '2', '\n'});
    const char16_t* addresses[] = {
        u"http://orvella/local/cmd.tmp",
        u"http://orvella/local/orvella.lock",
        u"http://ORVELLA/local/CMD.TMP",
        u"http://orvella/local/Orvella.Lock",
        u"http://orvella/local/./cmd.tmp",
        u"http://orvella/local/x/../cmd.tmp",
        u"http://orvella/local/%63md.tmp",
        u"http://orvella/local/cmd%2Etmp",
        u"http://orvella/local/cmd.tmp.",
        u"http://orvella/local/cmd.tmp..%20",
        u"http://orvella/local/orvella.lock?x#y",
        u"file:///local/cmd.tmp",
        u"file:local\\orvella.lock",
        u"http://orvella/cmd.tmp/",
        u"http://orvella/orvella.lock/0",
    };
    for (const char16_t* address : addresses) {
        SCOPED_TRACE(WideToUtf8(address));
        UrlParts parts;
        ASSERT_TRUE(parts.Parse(address));
        ASSERT_TRUE(parts.local);
        EXPECT_EQ(Served(parts), "");
    }
    UrlParts picture;
    ASSERT_TRUE(picture.Parse(u"http://orvella/local/calendar.bmp"));
    EXPECT_EQ(Served(picture), "BM\x01\x02\x03");
}

TEST(StoreFiles, TheWorkingFilesAreKnownInEverySpelling) {
    for (const char* name : {"cmd.tmp", "CMD.TMP", "orvella.lock", "Orvella.LOCK", "cmd.tmp.",
                             "cmd.tmp ", "orvella.lock. ."}) {
        EXPECT_TRUE(IsStoreWorkingFile(name)) << name;
        EXPECT_FALSE(IsApplicationStoreName(name)) << name;
    }
    for (const char* name : {"cmd.tmp2", "xcmd.tmp", "orvella", "index.bin", "", ".", "..."}) {
        EXPECT_FALSE(IsStoreWorkingFile(name)) << name;
    }
}

TEST_F(Serve, APipeInTheStoreIsNotServedAndDoesNotHang) {
    ASSERT_EQ(::mkfifo(store_.File("pipe.bmp").c_str(), 0644), 0);
    UrlParts file = Local(u"local", u"pipe.bmp");
    file.localFile = true;
    EXPECT_EQ(Served(file), "");
    ASSERT_EQ(::mkfifo(store_.File("Pipe.pqa").c_str(), 0644), 0);
    EXPECT_EQ(Served(Local(u"Pipe.pqa", u"")), "");
}

TEST_F(Serve, ServesAStoreFileOnlyUpToTheCap) {
    struct Case {
        uint64_t size;
        bool served;
    };
    const Case cases[] = {{kMaxServedStoreFileBytes, true}, {kMaxServedStoreFileBytes + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Sparse: the size costs no disk.
        WriteFile(store_.File("large.bmp"), {'B', 'M'});
        ASSERT_EQ(::truncate(store_.File("large.bmp").c_str(), static_cast<off_t>(c.size)), 0);
        UrlParts file = Local(u"local", u"large.bmp");
        file.localFile = true;
        ByteBuffer out;
        reader_.Serve(file, out);
        EXPECT_EQ(out.Length(), c.served ? c.size : 0u);
    }
}

TEST_F(Serve, PutsAZeroByteAfterEveryPageBeyondItsLength) {
    // A page whose declared decoded size is exactly its text fills the block
    // the reader first reserves for it.
    const std::string html = PageHtml("exact");
    store_.Add("Exact.pqa", PqaBuilder().AddRecord("index.html", 4, PagePayload("exact"),
                                                   static_cast<uint32_t>(html.size() - 1)));
    UrlParts calendar = Local(u"local", u"calendar.bmp");
    calendar.localFile = true;
    UrlParts listPage;
    listPage.listPage = true;
    const UrlParts requests[] = {listPage, calendar, Local(u"Exact.pqa", u""),
                                 Local(u"Weather.pqa", u"")};
    for (const UrlParts& parts : requests) {
        SCOPED_TRACE(WideToUtf8(parts.app + u"/" + parts.rest));
        ByteBuffer out;
        reader_.Serve(parts, out);
        ASSERT_GT(out.Length(), 0u);
        ASSERT_GT(out.Capacity(), out.Length());
        EXPECT_EQ(out.Block()[out.Length()], 0);
    }
    ByteBuffer out;
    reader_.Serve(Local(u"Exact.pqa", u""), out);
    EXPECT_EQ(out.Text(), html);
}

TEST_F(Serve, ServesFromSeveralThreadsWithoutMixingPages) {
    // Pages share the one decoder and icons the one index handle; the
    // serving lock keeps each request whole.
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    const std::string expected[] = {PageHtml("index"), PageHtml("about"), Icon(1, true)};
    const UrlParts requests[] = {Local(u"Weather.pqa", u""), Local(u"Weather.pqa", u"about.html"),
                                 Local(u"1", u"bigIcon")};
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int which = (t + round) % 3;
                ByteBuffer out;
                reader_.Serve(requests[which], out);
                mismatches[t] += out.Text() != expected[which];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace orvella
