#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_buffer.h"

namespace orvella {

// The file operations that every module shares: reads and writes that go on
// after interruptions and short transfers, files replaced whole through a
// temporary file, and whole-file reads under a cap. No operation throws;
// failures leave errno set for the caller's debug line.

// Owns one descriptor and closes it when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int Release();
    // Closes now and reports what close() said: a full disk or a failed
    // network file system may only show there. True when nothing was open.
    bool Close();

  private:
    int fd_;
};

// Reads `size` bytes at `offset` (or from the descriptor's position when
// `offset` is kAtPosition), going on after interruptions and short reads.
// Returns how many bytes were read: fewer than `size` at the end of the file
// or on an error, which `*error` (when given) receives as an errno value; it
// is 0 when the read simply reached the end. Bytes not read are left as they
// were in `into`.
inline constexpr uint64_t kAtPosition = UINT64_MAX;
size_t ReadFully(int fd, void* into, size_t size, uint64_t offset = kAtPosition,
                 int* error = nullptr);

// Writes all of `bytes` at the descriptor's position, going on after short
// writes and interruptions. False, with errno set (EIO for a write that
// wrote nothing), on failure.
bool WriteAll(int fd, std::span<const uint8_t> bytes);

// Writes a file whole or not at all. Begin creates a fresh file beside the
// target (exclusively, so nothing placed there beforehand is followed or
// reused); the caller writes through Write or Descriptor(); Commit flushes
// it to disk and renames it over the target. Readers of the target see the
// old file or the new one, never a part; a failed write (a full disk)
// leaves the old one as it was. A link at the target's name is replaced, not
// followed. A replacement that is not committed removes its temporary file.
//
//     FileReplacement file;
//     if (!file.Begin(path) || !file.Write(bytes) || !file.Commit()) { ... errno ... }
class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False, with errno set, when the temporary file cannot be made (no such
    // directory, no permission, an empty target).
    bool Begin(const std::string& target, mode_t mode = 0644);
    int Descriptor() const { return file_.Get(); }
    bool Write(std::span<const uint8_t> bytes) { return WriteAll(file_.Get(), bytes); }
    bool Write(std::string_view text) {
        return Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // False, with errno set and the target untouched, when flushing, closing
    // or renaming fails. Flush::No skips the flush to disk for files that
    // need not survive a power cut (extracted copies), not their atomicity.
    enum class Flush { ToDisk, No };
    bool Commit(Flush flush = Flush::ToDisk);
    // Removes the temporary file now; the target stays as it was.
    void Abandon();

  private:
    FileDescriptor file_;
    std::string target_;
    std::string temporary_;
};

// The replacement above in one call. False with errno set.
bool ReplaceFile(const std::string& target, std::span<const uint8_t> bytes, mode_t mode = 0644,
                 FileReplacement::Flush flush = FileReplacement::Flush::ToDisk);

// Why a whole-file read failed.
enum class FileReadError {
    None,
    CannotOpen,      // errno from open()
    NotRegularFile,  // a directory, a pipe, a device
    TooLarge,        // larger than the caller's cap
    ReadFailed,      // errno from the read, or the file shrank while read
    NoMemory,        // the buffer could not be obtained
};

// Reads the whole regular file at `path` into `out`: the buffer is reset to
// the file's size plus one zero byte, which is not counted in its length, so
// the bytes can also be read as zero-terminated text. Opens without waiting
// (a pipe put in a file's place fails instead of hanging), and with
// Links::Refuse does not follow a link at `path`. A file larger than
// `maxBytes` is refused as TooLarge before anything is read; every caller
// names its cap where its module declares its limits. On failure `out` is
// empty and errno tells the reason where one exists.
enum class Links { Follow, Refuse };
FileReadError ReadWholeFile(const std::string& path, uint64_t maxBytes, ByteBuffer& out,
                            Links links = Links::Follow);

// A short reason for a failed read, for messages and debug lines:
// "cannot be opened: No such file or directory", "is not a regular file",
// "is larger than 16777216 bytes".
std::string DescribeFileReadError(FileReadError error, uint64_t maxBytes, int errorNumber);

}  // namespace orvella
