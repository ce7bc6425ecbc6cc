// Import of an application file into the store.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/debug_output.h"
#include "base/file_io.h"
#include "decode/pqa_file.h"
#include "store/pqa_reader.h"
#include "store/store_files.h"

namespace orvella {
namespace {

// The size of one piece of the copy into the store.
constexpr size_t kCopyChunkBytes = 1 << 16;

// Opens the application file at `path` and reads its header. False when it
// cannot be read or is no Web Clipping application.
bool OpenApplicationFile(const std::string& path, PqaFile& file, PqaHeader& header) {
    return file.Open(path) && file.ReadHeader(header) && header.type == kPqaType;
}

// True when the record list and every record it names (header, name area
// and payload) lie whole inside the file: a file cut short or pointing past
// its end must not replace a good stored copy.
bool ReadsWhole(PqaFile& file, const PqaHeader& header) {
    RecordHeader record;
    std::string name;
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        if (!file.LocateRecord(i, record) || !file.ReadRecordName(record, name)) {
            return false;
        }
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Copies `from` over `target` through a temporary file renamed over it, so
// that a failed copy never leaves a partial application in the store. False
// with errno set.
bool CopyInto(int from, const std::string& target) {
    FileReplacement copy;
    if (!copy.Begin(target)) {
        return false;
    }
    std::vector<uint8_t> chunk(kCopyChunkBytes);
    uint64_t offset = 0;
    for (;;) {
        int error = 0;
        const size_t n = ReadFully(from, chunk.data(), chunk.size(), offset, &error);
        if (error != 0) {
            errno = error;
            return false;
        }
        if (!copy.Write(std::span(chunk.data(), n))) {
            return false;
        }
        offset += n;
        if (n < chunk.size()) {
            return copy.Commit();
        }
    }
}

bool SameFile(int fd, const std::string& path) {
    struct stat a = {};
    struct stat b = {};
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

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

bool PqaReader::FailImport(std::string reason) {
    importFailure_ = std::move(reason);
    return false;
}

bool PqaReader::Import(WideString& path, const AskVersion& ask) {
    importFailure_.clear();
    if (storeDir_.empty()) {
        DebugPrint("Failed to copy file, err=%d\n", ENOENT);
        return FailImport("no store directory");
    }
    // O_NONBLOCK: a pipe chosen by mistake is refused below, not waited on.
    const FileDescriptor source(
        ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source.IsOpen()) {
        const int error = errno;
        DebugPrint("CreateFile error code = %x\n", error);
        return FailImport(std::string("cannot be opened: ") + std::strerror(error));
    }
    PqaFile sourceFile;
    PqaHeader header;
    if (!OpenApplicationFile(WideToUtf8(path), sourceFile, header)) {
        DebugPrintWide(u"Not an application file: %s\n", path.c_str());
        return FailImport("not a Web Clipping application file");
    }
    // The database name becomes a file name in the store; it must not
    // leave the store directory nor name one of the store's own files.
    const std::string fileName = WideToUtf8(AnsiToWide(header.name));
    if (!IsApplicationStoreName(fileName)) {
        DebugPrint("Bad database name \"%s\" in the imported file\n", header.name.c_str());
        return FailImport("its database name \"" + AnsiToUtf8(header.name) +
                          "\" cannot be a file of the store");
    }
    if (!ReadsWhole(sourceFile, header)) {
        DebugPrint("Damaged application file: %s\n", sourceFile.Error().c_str());
        return FailImport("damaged: " + sourceFile.Error());
    }
    const WideString app = AnsiToWide(header.name);
    const std::string target = JoinStorePath(storeDir_, fileName);

    PqaFile storedFile;
    PqaHeader storedHeader;
    const bool storedApplication = OpenApplicationFile(target, storedFile, storedHeader);
    storedFile.Close();
    // A stored copy whose header cannot be read still counts by its name, so
    // that a good copy can replace a damaged one; any other file of the
    // store is no application's to replace.
    if (!storedApplication && !EndsWithIgnoringCase(fileName, ".pqa") && Exists(target)) {
        DebugPrint("Refused to replace \"%s\", which is no application file\n",
                   header.name.c_str());
        return FailImport("the store's file \"" + fileName + "\" is no application to replace");
    }
    // No stored copy, or one whose header cannot be read, is simply replaced.
    if (storedApplication && storedHeader.version > header.version) {
        const VersionQuestion question{
            app, storedHeader.version, header.version,
            VersionQuestionText(app, storedHeader.version, header.version)};
        if (!ask || !ask(question)) {
            path = app;
            return true;
        }
    }

    // Copying a file onto itself would truncate it; refuse as a failed copy.
    if (SameFile(source.Get(), target)) {
        DebugPrint("Failed to copy file, err=%d\n", EINVAL);
        return FailImport("it is the stored copy itself");
    }
    if (!CopyInto(source.Get(), target)) {
        const int error = errno;
        DebugPrint("Failed to copy file, err=%d\n", error);
        return FailImport(std::string("cannot be copied into the store: ") + std::strerror(error));
    }
    if (!ReInit(storeDir_)) {
        const int error = errno;
        DebugPrint("Failed to ReInit PqaReader, err=%d\n", error);
        return FailImport(std::string("copied, but the index cannot be rebuilt: ") +
                          std::strerror(error));
    }
    path = app;
    return true;
}

}  // namespace orvella
