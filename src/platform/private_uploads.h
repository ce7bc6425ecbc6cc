#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/text_conversion.h"
#include "platform/private_directory.h"

namespace orvella {

// The files that the display hands to the file-open dialog: the browser's
// own file chooser sends the chosen file's bytes, and the program is given
// the path of a private copy, which it opens like any file the user picked.

// The largest upload taken. Application files are a few MiB at most; the
// copies live in the runtime directory, which is often memory.
inline constexpr uint64_t kMaxUploadBytes = 64u << 20;
// The longest name kept for the user's eyes, in UTF-16 units before ".pqa".
inline constexpr size_t kMaxUploadNameUnits = 64;

// Why an upload was refused.
enum class UploadError {
    None,
    PathTooLong,   // the path cannot fit the caller's buffer, even with a short name
    CannotCreate,  // errno: the private directory or the file cannot be made
    TooLarge,      // more than kMaxUploadBytes were written
    WriteFailed,   // errno: a write or the close failed
};

// One upload being written. Bytes arrive in pieces through Write; Finish
// closes the file and gives its path. An upload that is refused, or not
// finished before it goes, removes what it wrote.
class PrivateUploads;

class UploadFile {
  public:
    UploadFile() = default;
    ~UploadFile() { Discard(); }
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Appends the bytes. False, with the upload removed, when the total would
    // pass kMaxUploadBytes or the write fails; every later call fails too.
    bool Write(std::span<const uint8_t> bytes);
    // Closes the file and gives its path, which fits the buffer named at
    // Begin. False, with the upload removed, when the close fails or the
    // upload was refused before.
    bool Finish(WideString& path);

    UploadError Error() const { return error_; }
    // A short reason for messages and debug lines, such as "is larger than
    // 67108864 bytes"; empty while nothing failed.
    std::string Reason() const;

  private:
    friend class PrivateUploads;
    void Fail(UploadError error);
    void Discard();

    PrivateUploads* owner_ = nullptr;
    FileDescriptor file_;
    std::string directory_;  // the upload's own subdirectory
    std::string path_;
    uint64_t written_ = 0;
    UploadError error_ = UploadError::None;
    int errorNumber_ = 0;
};

// The private directory of the uploads and the names in it. Uploads are kept
// as "<directory>/<number>/<name>.pqa": a fresh subdirectory for each, and
// only a cleaned base name of the name the browser reported, for the user's
// eyes (a name is never taken as a path). Safe on any thread.
class PrivateUploads {
  public:
    // The uploads of this process: one directory, made on first use and
    // removed when the process exits.
    static PrivateUploads& ForProcess();

    PrivateUploads() = default;
    PrivateUploads(const PrivateUploads&) = delete;
    PrivateUploads& operator=(const PrivateUploads&) = delete;

    // Begins an upload reported under `suggestedName`, whose path must fit a
    // buffer of `bufferUnits` UTF-16 units with its terminating zero (the
    // dialog's nMaxFile); a long name is shortened to fit. Uploads finished
    // before are removed: the dialog's caller uses a path at once. False,
    // with `file.Error()` saying why and nothing made, when the directory or
    // file cannot be made or no name fits.
    //
    //     UploadFile file;
    //     if (!uploads.Begin(name, 260, file) || !file.Write(bytes) || !file.Finish(path)) {
    //         ... file.Reason() ...
    //     }
    bool Begin(std::string_view suggestedName, size_t bufferUnits, UploadFile& file);

    // The private directory; empty before the first upload.
    std::string Directory();

    // Whether `path` names the file of an upload finished and not yet
    // removed, as Finish gave it, and that file is still a regular file.
    bool IsFinishedUpload(std::string_view path);

    // The name kept for an upload reported under `suggestedName`: its last
    // component after '/' or '\\', without control and direction characters,
    // leading dots and spaces or a ".pqa" suffix, at most
    // kMaxUploadNameUnits units, "upload" when nothing is left, and ".pqa"
    // appended.
    static std::string CleanName(std::string_view suggestedName);

  private:
    friend class UploadFile;
    void Finished(const std::string& directory);

    std::mutex mutex_;
    PrivateDirectory directory_;
    uint64_t lastNumber_ = 0;
    // Subdirectories of finished uploads, removed at the next Begin.
    std::vector<std::string> finished_;
};

}  // namespace orvella
