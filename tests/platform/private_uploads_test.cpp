/*
 * Tests PrivateUploads and UploadFile. Begin reserves a file for a cleaned name under a private
 * directory, Write appends bytes up to kMaxUploadBytes in total, and Finish yields the path or
 * fails with a Reason. The fixture points XDG_RUNTIME_DIR at a fresh temporary directory for each
 * test and restores the old value afterwards. The tests cover modes, name cleaning, fitting the
 * caller's buffer, the size cap, separate files for one name and cleanup.
 */
#include "platform/private_uploads.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvella {
namespace {

namespace fs = std::filesystem;

// The file-open dialog's buffer.
constexpr size_t kBufferUnits = 260;

mode_t ModeOf(const std::string& path) {
    struct stat status = {};
    // Masks to the permission bits, setuid, setgid and sticky included, and returns 0 when lstat
    // fails, which no expected mode equals. lstat does not follow a final symlink, so a link is
    // judged by its own mode.
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Uploads made under a runtime directory of the test's own, which is set as
// XDG_RUNTIME_DIR while the test runs.
class PrivateUploadsTest : public ::testing::Test {
  protected:
    // The previous value is saved only when one was set, so TearDown can tell unsetting from
    // restoring.
    void SetUp() override {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
            savedRuntime_ = runtime;
            hadRuntime_ = true;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // Uploads `bytes` under `name`; the path, or empty with `reason` set.
    std::string Upload(PrivateUploads& uploads, std::string_view name,
                       const std::vector<uint8_t>& bytes, size_t bufferUnits = kBufferUnits,
                       std::string* reason = nullptr) {
        UploadFile file;
        WideString path;
        // Stops at the first failing step. file.Reason() is read whichever step failed, Begin
        // included.
        if (!uploads.Begin(name, bufferUnits, file) || !file.Write(bytes) || !file.Finish(path)) {
            if (reason != nullptr) {
                *reason = file.Reason();
            }
            return {};
        }
        return WideToUtf8(path);
    }

    testing::TempDir runtime_;
    bool hadRuntime_ = false;
    std::string savedRuntime_;
};

TEST_F(PrivateUploadsTest, KeepsTheBytesInAFreshDirectoryOnlyTheUserMayEnter) {
    PrivateUploads uploads;
    const std::vector<uint8_t> bytes = {'A', 'p', 'p', 0, 0xFF};
    const std::string path = Upload(uploads, "App.pqa", bytes);
    ASSERT_FALSE(path.empty());

    const std::string directory = uploads.Directory();
    EXPECT_TRUE(directory.starts_with(runtime_.Path() + "/orvella-uploads-")) << directory;
    EXPECT_EQ(fs::path(path).filename(), "App.pqa");
    // Each upload's file lies one subdirectory below the upload directory, not directly in it.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), directory);
    // 0700 on both directories and 0600 on the file keep group and others out at every level.
    EXPECT_EQ(ModeOf(directory), 0700u);
    EXPECT_EQ(ModeOf(fs::path(path).parent_path()), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
    ByteBuffer stored;
    ASSERT_EQ(ReadWholeFile(path, kMaxUploadBytes, stored), FileReadError::None);
    EXPECT_EQ(std::vector<uint8_t>(stored.Bytes().begin(), stored.Bytes().end()), bytes);
}

TEST_F(PrivateUploadsTest, ARuntimeDirectoryOthersMayEnterIsNotUsed) {
    struct Case {
        const char* what;
        std::string runtime;
        bool used;
    };
    const std::string open = runtime_.File("open");
    const std::string own = runtime_.File("own");
    ASSERT_TRUE(fs::create_directory(open));
    ASSERT_TRUE(fs::create_directory(own));
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    // Only the private, absolute directory is used. For the others the store goes elsewhere, and
    // the upload must still succeed in a directory of mode 0700.
    const Case cases[] = {
        {"private", own, true},
        {"readable by others", open, false},
        {"missing", runtime_.File("missing"), false},
        {"relative", "own", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        PrivateUploads uploads;
        ASSERT_FALSE(Upload(uploads, "a.pqa", {1}).empty());
        EXPECT_EQ(uploads.Directory().starts_with(c.runtime + "/"), c.used) << uploads.Directory();
        EXPECT_EQ(ModeOf(uploads.Directory()), 0700u);
    }
}

TEST_F(PrivateUploadsTest, TheNameIsNeverTakenAsAPath) {
    struct Case {
        std::string reported;
        std::string kept;
    };
    // The cases trace the cleaning. Only the last component after either kind of slash survives,
    // and NUL, line-break and direction-override characters are dropped. Leading dots and spaces,
    // and spaces before the extension, go. A missing or upper-case extension becomes .pqa, and a
    // name with no stem left becomes upload.pqa.
    const Case cases[] = {
        {"../../x.pqa", "x.pqa"},
        {"a/b/../../c.pqa", "c.pqa"},
        {"C:\\Users\\me\\App.pqa", "App.pqa"},
        {"..\\..\\y.pqa", "y.pqa"},
        {std::string("ev\0il.pqa", 9), "evil.pqa"},
        {"..", "upload.pqa"},
        {".", "upload.pqa"},
        {"", "upload.pqa"},
        {"dir/", "upload.pqa"},
        {".pqa", "upload.pqa"},
        {".hidden.pqa", "hidden.pqa"},
        {"  . spaced .pqa", "spaced.pqa"},
        {"readme.txt", "readme.txt.pqa"},
        {"App.PQA", "App.pqa"},
        {"line\nbreak\r.pqa", "linebreak.pqa"},
        // A right-to-left override would show "xexe.pqa" backwards.
        {"x\xE2\x80\xAE"
         "aqp.exe",
         "xaqp.exe.pqa"},
        {"\xFF\xFE.pqa", "\xEF\xBF\xBD\xEF\xBF\xBD.pqa"},
        {"Caf\xC3\xA9.pqa", "Caf\xC3\xA9.pqa"},
    };
    PrivateUploads uploads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(PrivateUploads::CleanName(c.reported), c.kept);
        const std::string path = Upload(uploads, c.reported, {1, 2});
        ASSERT_FALSE(path.empty());
        const fs::path stored(path);
        EXPECT_EQ(stored.filename().string(), c.kept);
        EXPECT_EQ(stored.parent_path().parent_path(), uploads.Directory());
        // weakly_canonical leaves the path unchanged, so it holds no dot segments or links
        // resolving elsewhere.
        EXPECT_EQ(fs::weakly_canonical(stored).string(), path);
        EXPECT_TRUE(fs::is_regular_file(stored));
    }
}

TEST_F(PrivateUploadsTest, ThePathFitsTheCallersBuffer) {
    PrivateUploads uploads;
    const std::string longName = std::string(300, 'a') + ".pqa";
    const std::string path = Upload(uploads, longName, {1});
    ASSERT_FALSE(path.empty());
    // Even with a roomy buffer, the stem is cut to kMaxUploadNameUnits units before the extension.
    EXPECT_EQ(fs::path(path).filename(), std::string(kMaxUploadNameUnits, 'a') + ".pqa");

    // The units left for the name are counted in UTF-16, and a character
    // of two units is never cut in half. Each case has uploads of its own,
    // so that its path is "<directory>/1/<name>", of the same length.
    const size_t prefixUnits = Utf8ToWide(uploads.Directory()).size() + std::string("/1/").size();
    // The + 1 counts the terminating NUL the buffer must hold, so fixedUnits + n leaves exactly n
    // units for the stem.
    const size_t fixedUnits = prefixUnits + std::string(".pqa").size() + 1;
    std::string emoji;
    for (int i = 0; i < 10; ++i) {
        emoji += "\xF0\x9F\x98\x80";  // two UTF-16 units each
    }
    struct Case {
        std::string reported;
        size_t nameUnits;
        std::string kept;
    };
    // With 3 units, six letters keep three and four two-byte characters keep three. The four-byte
    // characters, two units each, keep only one, since a second would need four. With 1 unit none
    // fits, and the stem becomes u.
    const Case cases[] = {
        {"abcdef.pqa", 3, "abc.pqa"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.pqa", 3, "\xC3\xA9\xC3\xA9\xC3\xA9.pqa"},
        {emoji + ".pqa", 3, "\xF0\x9F\x98\x80.pqa"},
        {emoji + ".pqa", 1, "u.pqa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        PrivateUploads own;
        const std::string kept = Upload(own, c.reported, {1}, fixedUnits + c.nameUnits);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(fs::path(kept).filename().string(), c.kept);
        EXPECT_LE(Utf8ToWide(kept).size() + 1, fixedUnits + c.nameUnits);
    }

    // No room for a name at all: refused, and nothing is left behind.
    PrivateUploads cramped;
    std::string reason;
    // fixedUnits alone leaves zero units for a stem, so the upload is refused rather than given an
    // empty name, and the directory stays empty.
    EXPECT_TRUE(Upload(cramped, "a.pqa", {1}, fixedUnits, &reason).empty());
    EXPECT_EQ(reason, "its path would not fit the file name buffer");
    EXPECT_TRUE(fs::is_empty(cramped.Directory()));
}

TEST_F(PrivateUploadsTest, RefusesMoreThanTheCapAndRemovesWhatItWrote) {
    PrivateUploads uploads;
    const std::vector<uint8_t> mebibyte(1u << 20, 0x5A);
    // The file size check below confirms this whole number of mebibytes reaches the cap exactly.
    constexpr uint64_t kPieces = kMaxUploadBytes / (1u << 20);

    UploadFile full;
    ASSERT_TRUE(uploads.Begin("full.pqa", kBufferUnits, full));
    for (uint64_t i = 0; i < kPieces; ++i) {
        ASSERT_TRUE(full.Write(mebibyte));
    }
    WideString fullPath;
    ASSERT_TRUE(full.Finish(fullPath));
    EXPECT_EQ(fs::file_size(WideToUtf8(fullPath)), kMaxUploadBytes);

    // The cap counts every piece, not each alone.
    UploadFile over;
    ASSERT_TRUE(uploads.Begin("over.pqa", kBufferUnits, over));
    for (uint64_t i = 0; i < kPieces; ++i) {
        ASSERT_TRUE(over.Write(mebibyte));
    }
    const uint8_t one = 1;
    // The byte past the cap fails the Write that crosses it, before Finish is reached.
    EXPECT_FALSE(over.Write(std::span(&one, 1)));
    EXPECT_EQ(over.Error(), UploadError::TooLarge);
    EXPECT_EQ(over.Reason(), "is larger than 67108864 bytes");
    WideString overPath;
    EXPECT_FALSE(over.Finish(overPath));
    EXPECT_TRUE(overPath.empty());
    // The refused upload is gone, and so is the finished one before it: its
    // path was for the caller to use at once.
    EXPECT_TRUE(fs::is_empty(uploads.Directory()));
}

TEST_F(PrivateUploadsTest, UploadsOfOneNameKeepTheirOwnFiles) {
    PrivateUploads uploads;
    UploadFile first;
    UploadFile second;
    ASSERT_TRUE(uploads.Begin("same.pqa", kBufferUnits, first));
    // Two uploads of one name, both begun before either finishes, must still get separate files,
    // as their differing sizes show.
    ASSERT_TRUE(uploads.Begin("same.pqa", kBufferUnits, second));
    ASSERT_TRUE(first.Write(std::vector<uint8_t>{1}));
    ASSERT_TRUE(second.Write(std::vector<uint8_t>{2, 2}));
    WideString firstPath;
    WideString secondPath;
    ASSERT_TRUE(first.Finish(firstPath));
    ASSERT_TRUE(second.Finish(secondPath));
    EXPECT_NE(firstPath, secondPath);
    EXPECT_EQ(fs::file_size(WideToUtf8(firstPath)), 1u);
    EXPECT_EQ(fs::file_size(WideToUtf8(secondPath)), 2u);
}

TEST_F(PrivateUploadsTest, NothingIsLeftOfUnfinishedUploadsOrWhenTheUploadsGo) {
    std::string directory;
    {
        PrivateUploads uploads;
        {
            UploadFile abandoned;
            ASSERT_TRUE(uploads.Begin("abandoned.pqa", kBufferUnits, abandoned));
            ASSERT_TRUE(abandoned.Write(std::vector<uint8_t>{1, 2, 3}));
        }
        directory = uploads.Directory();
        // Destroying an UploadFile before Finish removes its file, so the directory is empty
        // again.
        EXPECT_TRUE(fs::is_empty(directory));
        ASSERT_FALSE(Upload(uploads, "kept.pqa", {1}).empty());
    }
    // Destroying PrivateUploads removes its directory along with the finished upload inside it.
    EXPECT_FALSE(fs::exists(directory));
}

}  // namespace
}  // namespace orvella
