// Import of an application file into the store.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/debug_output.h"
#include "decode/pqa_file.h"
#include "base/file_io.h"
#include "store/pqa_reader.h"
#include "store/store_files.h"

namespace orvella {
namespace {

// Reads the header of the application file at `path`. False when it cannot
// be read or is no Web Clipping application.
bool ReadImportHeader(const std::string& path, PqaHeader& header) {
    PqaFile file;
    return file.Open(path) && file.ReadHeader(header) && header.type == kPqaType;
}

// Copies `from` into a fresh temporary file of `dir`, then renames it over
// `target`, so that a failed copy never leaves a partial application in the
// store. False with errno set.
bool CopyInto(int from, const std::string& dir, const std::string& target) {
    std::string temporary = JoinStorePath(dir, ".import-XXXXXX");
    const int to = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (to < 0) {
        return false;
    }
    uint8_t chunk[1 << 16];
    uint64_t offset = 0;
    bool ok = ::fchmod(to, 0644) == 0;
    while (ok) {
        const ssize_t n = ::pread(from, chunk, sizeof chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(to, std::span(chunk, static_cast<size_t>(n)));
        offset += static_cast<uint64_t>(n);
    }
    ok = ::close(to) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

bool SameFile(int fd, const std::string& path) {
    struct stat a = {};
    struct stat b = {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Closes the descriptor when the import ends, whichever way.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

std::string VersionQuestionText(WideStringView app, uint16_t storedVersion,
                                uint16_t sourceVersion) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "File %s (version %d) already exists in your Web Clipping Database, do you "
                  "want to overwrite it with the one you select (version %d)? Click no to cancel "
                  "importing.",
                  WideToAnsi(app).c_str(), storedVersion, sourceVersion);
    return text;
}

bool PqaReader::Import(WideString& path, const AskVersion& ask) {
    if (storeDir_.empty()) {
        DebugPrint("Failed to copy file, err=%d\n", ENOENT);
        return false;
    }
    // O_NONBLOCK: a pipe chosen by mistake is refused below, not waited on.
    const int source = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) {
        DebugPrint("CreateFile error code = %x\n", errno);
        return false;
    }
    FileCloser sourceCloser{source};
    PqaHeader header;
    if (!ReadImportHeader(WideToUtf8(path), header)) {
        DebugPrintWide(u"Not an application file: %s\n", path.c_str());
        return false;
    }
    // The database name becomes a file name in the store; it must not
    // leave the store directory.
    const std::string fileName = WideToUtf8(AnsiToWide(header.name));
    if (!IsPlainStoreName(fileName)) {
        DebugPrint("Bad database name \"%s\" in the imported file\n", header.name.c_str());
        return false;
    }
    const WideString app = AnsiToWide(header.name);
    const std::string target = JoinStorePath(storeDir_, fileName);

    PqaHeader storedHeader;
    // A stored copy whose header cannot be read (or no stored copy) is simply
    // replaced.
    if (ReadImportHeader(target, storedHeader) && storedHeader.version > header.version) {
        const VersionQuestion question{
            app, storedHeader.version, header.version,
            VersionQuestionText(app, storedHeader.version, header.version)};
        if (!ask || !ask(question)) {
            path = app;
            return true;
        }
    }

    // Copying a file onto itself would truncate it; refuse as a failed copy.
    if (SameFile(source, target)) {
        DebugPrint("Failed to copy file, err=%d\n", EINVAL);
        return false;
    }
    if (!CopyInto(source, storeDir_, target)) {
        DebugPrint("Failed to copy file, err=%d\n", errno);
        return false;
    }
    if (!ReInit(storeDir_)) {
        DebugPrint("Failed to ReInit PqaReader, err=%d\n", errno);
        return false;
    }
    path = app;
    return true;
}

}  // namespace orvella
