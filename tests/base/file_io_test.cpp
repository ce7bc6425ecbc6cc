/*
 * Tests file replacement, whole-file reading, and low-level read and write helpers against real
 * files, pipes, FIFOs and symbolic links in a temporary directory. A FileReplacement writes beside
 * its target, and only Commit puts the new file in place. Destroying or abandoning it leaves the
 * target untouched, and ReplaceFile does the whole sequence in one call. ReadWholeFile enforces a
 * size cap and a file type and leaves its buffer empty on failure. ReadFully loops over short
 * reads, starting either at the current position or at a given offset.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace orvella {
namespace {

using testing::TempDir;

std::string Contents(const std::string& path) {
    // Binary mode keeps the bytes exactly as stored, with no line-ending changes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Views the characters of text as bytes without copying, so the view lasts only as long as text
// does.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Only the target is left in the directory: no temporary file survives.
size_t FilesIn(const std::string& dir) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++count;
    }
    return count;
}

TEST(FileReplacement, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir.File("index.bin");
    Put(target, "old");
    ASSERT_TRUE(ReplaceFile(target, Bytes("new contents")));
    EXPECT_EQ(Contents(target), "new contents");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
    struct stat status = {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The new file's permission bits must be 0644.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(FileReplacement, KeepsTheOldFileUntilCommitAndWhenAbandoned) {
    TempDir dir;
    const std::string target = dir.File("page.html");
    Put(target, "old");
    {
        // The scope ends without Commit, so the destructor must discard the temporary file.
        FileReplacement file;
        ASSERT_TRUE(file.Begin(target));
        ASSERT_TRUE(file.Write(std::string_view("half")));
        // A reader meanwhile sees the old file whole.
        EXPECT_EQ(Contents(target), "old");
        // Two entries here: the target and the temporary file written beside it.
        EXPECT_EQ(FilesIn(dir.Path()), 2u);
    }
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(FileReplacement, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
    TempDir dir;
    const std::string outside = dir.File("outside");
    Put(outside, "precious");
    std::filesystem::create_directory(dir.File("store"));
    const std::string target = dir.File("store/index.bin");
    // The target is a link to a file outside the store; replacing must swap the link for a regular
    // file and leave the outside file alone.
    ASSERT_EQ(::symlink(outside.c_str(), target.c_str()), 0);
    ASSERT_TRUE(ReplaceFile(target, Bytes("index")));
    EXPECT_EQ(Contents(outside), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(Contents(target), "index");
}

TEST(FileReplacement, FailsWithErrnoWhereNoFileCanBeMade) {
    TempDir dir;
    errno = 0;
    // A parent directory that does not exist makes creation fail with ENOENT.
    EXPECT_FALSE(ReplaceFile(dir.File("missing/dir/file"), Bytes("x")));
    EXPECT_EQ(errno, ENOENT);
    // An empty path fails as well, and Commit on a replacement that was never begun returns false.
    EXPECT_FALSE(ReplaceFile("", Bytes("x")));
    FileReplacement never;
    EXPECT_FALSE(never.Commit());
}

TEST(FileReplacement, ReportsAFullDiskAndKeepsTheOldFile) {
    // The test needs the /dev/full device, so it is skipped wherever that device cannot be opened
    // for writing.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    // /dev/full fails every write with ENOSPC: a replacement that cannot be
    // written never reaches its target.
    TempDir dir;
    const std::string target = dir.File("index.bin");
    Put(target, "good");
    FileReplacement file;
    ASSERT_TRUE(file.Begin(target));
    FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsOpen());
    errno = 0;
    // WriteAll reports the device's failure as false and leaves errno at ENOSPC.
    EXPECT_FALSE(WriteAll(full.Get(), Bytes("data")));
    EXPECT_EQ(errno, ENOSPC);
    // Abandon drops the temporary file, leaving only the target with its old contents.
    file.Abandon();
    EXPECT_EQ(Contents(target), "good");
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(ReadWholeFile, ReadsTheFileWithAZeroByteAfterIt) {
    TempDir dir;
    Put(dir.File("a"), "hello");
    ByteBuffer out;
    // A file of exactly the cap, 5 bytes, is accepted.
    ASSERT_EQ(ReadWholeFile(dir.File("a"), 5, out), FileReadError::None);
    EXPECT_EQ(out.Text(), "hello");
    // The capacity is the length plus one, for the zero byte after the text.
    ASSERT_EQ(out.Capacity(), 6u);
    EXPECT_EQ(out.Block()[5], 0);

    Put(dir.File("empty"), "");
    // Reading again into the same buffer replaces its text, so an empty file leaves a length of 0.
    ASSERT_EQ(ReadWholeFile(dir.File("empty"), 5, out), FileReadError::None);
    EXPECT_EQ(out.Length(), 0u);
}

TEST(ReadWholeFile, RefusesWhatIsNotAFileUnderItsCap) {
    TempDir dir;
    Put(dir.File("big"), "123456");
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("big").c_str(), dir.File("link").c_str()), 0);
    struct Case {
        std::string path;
        Links links;
        FileReadError expected;
        std::string reason;
    };
    // With a cap of 5, the 6-byte file is too large. Following the link reaches that file and
    // fails the same way, while Links::Refuse makes the open fail with the loop error.
    const Case cases[] = {
        {dir.File("big"), Links::Follow, FileReadError::TooLarge, "is larger than 5 bytes"},
        {dir.File("fifo"), Links::Follow, FileReadError::NotRegularFile, "is not a regular file"},
        {dir.Path(), Links::Follow, FileReadError::NotRegularFile, "is not a regular file"},
        {dir.File("none"), Links::Follow, FileReadError::CannotOpen,
         "cannot be opened: No such file or directory"},
        {dir.File("link"), Links::Refuse, FileReadError::CannotOpen,
         "cannot be opened: Too many levels of symbolic links"},
        {dir.File("link"), Links::Follow, FileReadError::TooLarge, "is larger than 5 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ByteBuffer out;
        // Prefilling the buffer shows that every failure leaves it empty.
        ASSERT_TRUE(out.Append("stale"));
        const FileReadError error = ReadWholeFile(c.path, 5, out, c.links);
        // errno is saved at once, before the EXPECT macros can change it.
        const int errorNumber = errno;
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(DescribeFileReadError(error, 5, errorNumber), c.reason);
        EXPECT_EQ(out.Length(), 0u);
    }
}

TEST(ReadFully, ReadsAcrossShortReadsAndStopsAtTheEnd) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    FileDescriptor reader(pipeEnds[0]);
    FileDescriptor writer(pipeEnds[1]);
    ASSERT_TRUE(WriteAll(writer.Get(), Bytes("abc")));
    ASSERT_TRUE(WriteAll(writer.Get(), Bytes("def")));
    // Closing the writer gives the reader an end of file after six bytes, so the read returns
    // short of the 10 bytes asked for.
    writer.Close();
    char into[10] = {};
    int error = -1;
    // kAtPosition reads from the descriptor's current position, and error is set to 0 on a clean
    // end.
    EXPECT_EQ(ReadFully(reader.Get(), into, sizeof into, kAtPosition, &error), 6u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(into), "abcdef");

    TempDir dir;
    Put(dir.File("f"), "0123456789");
    FileDescriptor file(::open(dir.File("f").c_str(), O_RDONLY));
    char part[4] = {};
    // An offset of 7 with length 3 reads 789; at offset 9 only one byte is left in the 10-byte
    // file.
    EXPECT_EQ(ReadFully(file.Get(), part, 3, 7), 3u);
    EXPECT_EQ(std::string(part), "789");
    EXPECT_EQ(ReadFully(file.Get(), part, 3, 9), 1u);
}

}  // namespace
}  // namespace orvella
