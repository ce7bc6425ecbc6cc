/*
 * Keeps one private directory per process, made on the first Begin, and gives each upload a new
 * numbered subdirectory holding one file. The file's name is cleaned, ends in ".pqa", and is cut
 * so that its UTF-16 path with a zero fits the caller's buffer. UploadFile writes bytes up to a
 * size cap. Finish closes the file and records its subdirectory as finished, which is what lets
 * IsFinishedUpload accept the path. Any failure records the error and removes the subdirectory.
 * The next Begin removes every finished subdirectory. A mutex guards the directory, the finished
 * list and the counter.
 */
#include "platform/private_uploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvella {
namespace {

constexpr std::u16string_view kSuffix = u".pqa";
constexpr std::u16string_view kFallbackStem = u"upload";

// Characters that a name shown to the user must not hold: controls, and the
// marks that reverse or isolate the direction of text, which can make
// "x<RLO>aqp.exe" read as another name.
bool IsUnwantedInName(char16_t unit) {
    // These are C0 controls, DEL and C1 controls, the left-to-right and right-to-left marks, the
    // embeddings and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069).
    return unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0x200E || unit == 0x200F ||
           (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// The first `units` units of `stem`, never ending in half of a pair.
WideString CutStem(WideStringView stem, size_t units) {
    if (stem.size() <= units) {
        return WideString(stem);
    }
    // For example, cutting "ab" followed by a surrogate pair at 3 units would keep the pair's
    // first half, so only "ab" is kept.
    if (units > 0 && IsHighSurrogate(stem[units - 1])) {
        --units;
    }
    return WideString(stem.substr(0, units));
}

// The cleaned name without its ".pqa": what may be shortened to fit.
WideString CleanStem(std::string_view suggestedName) {
    // Drops any directory part, after either separator: "a/b\c.pqa" becomes "c.pqa".
    const size_t slash = suggestedName.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        suggestedName.remove_prefix(slash + 1);
    }
    WideString stem;
    for (const char16_t unit : Utf8ToWide(suggestedName)) {
        if (!IsUnwantedInName(unit)) {
            stem += unit;
        }
    }
    // The suffix is matched in any case and added back as ".pqa", so "X.PQA" comes out as "X.pqa".
    if (EndsWithIgnoringCase(stem, kSuffix)) {
        stem.resize(stem.size() - kSuffix.size());
    }
    // No hidden file, no "." or "..", nothing that looks blank.
    const size_t first = stem.find_first_not_of(u". ");
    // For example, " ..name. " becomes "name".
    stem.erase(0, first == WideString::npos ? stem.size() : first);
    while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.')) {
        stem.pop_back();
    }
    stem = CutStem(stem, kMaxUploadNameUnits);
    // Only the limit on name length applies here. Begin may cut the stem further to fit the
    // buffer.
    return stem.empty() ? WideString(kFallbackStem) : stem;
}

int MakeDirectory(const std::string& path) {
    // Returns the errno value rather than -1, so Begin can retry on EEXIST.
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

void RemoveTree(const std::string& path) {
    // Keeps the errno of the failure that led here, for the caller to read.
    const int saved = errno;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    errno = saved;
}

}  // namespace

bool UploadFile::Write(std::span<const uint8_t> bytes) {
    if (error_ != UploadError::None || !file_.IsOpen()) {
        return false;
    }
    // Written as a subtraction so the sum cannot overflow. written_ never passes kMaxUploadBytes.
    if (bytes.size() > kMaxUploadBytes - written_) {
        Fail(UploadError::TooLarge);
        return false;
    }
    if (!WriteAll(file_.Get(), bytes)) {
        // errno is read before Fail, because Fail closes the file and removes files.
        errorNumber_ = errno;
        Fail(UploadError::WriteFailed);
        return false;
    }
    written_ += bytes.size();
    return true;
}

bool UploadFile::Finish(WideString& path) {
    if (error_ != UploadError::None || !file_.IsOpen()) {
        return false;
    }
    // A failing close counts as a failed write, and the file is removed.
    if (!file_.Close()) {
        errorNumber_ = errno;
        Fail(UploadError::WriteFailed);
        return false;
    }
    try {
        path = Utf8ToWide(path_);
    } catch (const std::bad_alloc&) {
        errorNumber_ = ENOMEM;
        Fail(UploadError::WriteFailed);
        return false;
    }
    // Clearing directory_ keeps a later Discard from removing the finished upload.
    owner_->Finished(directory_);
    directory_.clear();
    path_.clear();
    return true;
}

std::string UploadFile::Reason() const {
    switch (error_) {
        case UploadError::None:
            return {};
        case UploadError::PathTooLong:
            return "its path would not fit the file name buffer";
        case UploadError::CannotCreate:
            return std::string("cannot be stored: ") + std::strerror(errorNumber_);
        case UploadError::TooLarge:
            return DescribeFileReadError(FileReadError::TooLarge, kMaxUploadBytes, 0);
        case UploadError::WriteFailed:
            return std::string("cannot be written: ") + std::strerror(errorNumber_);
    }
    return {};
}

void UploadFile::Fail(UploadError error) {
    error_ = error;
    Discard();
}

void UploadFile::Discard() {
    file_.Close();
    if (!directory_.empty()) {
        RemoveTree(directory_);
        directory_.clear();
    }
    path_.clear();
}

PrivateUploads& PrivateUploads::ForProcess() {
    // Destroyed at exit, which removes the directory.
    static PrivateUploads uploads;
    return uploads;
}

std::string PrivateUploads::Directory() {
    std::lock_guard lock(mutex_);
    return directory_.Path();
}

bool PrivateUploads::IsFinishedUpload(std::string_view path) {
    std::lock_guard lock(mutex_);
    for (const std::string& directory : finished_) {
        // Only a file directly inside a finished subdirectory is accepted. For the subdirectory
        // "/d/3", the path "/d/3/x.pqa" is accepted, but "/d/3", "/d/3/s/x.pqa" and "/d/31/x.pqa"
        // are not.
        if (path.size() > directory.size() + 1 && path.starts_with(directory) &&
            path[directory.size()] == '/' &&
            path.find('/', directory.size() + 1) == std::string_view::npos) {
            struct stat status {};
            // lstat does not follow a link, so a link is never taken as a regular file.
            return ::lstat(std::string(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
    }
    return false;
}

std::string PrivateUploads::CleanName(std::string_view suggestedName) {
    return WideToUtf8(CleanStem(suggestedName) + WideString(kSuffix));
}

bool PrivateUploads::Begin(std::string_view suggestedName, size_t bufferUnits, UploadFile& file) {
    // Resets the file so it can be reused. Discard removes what an unfinished earlier upload left
    // behind.
    file.Discard();
    file.owner_ = this;
    file.written_ = 0;
    file.error_ = UploadError::None;
    file.errorNumber_ = 0;
    try {
        WideString stem = CleanStem(suggestedName);
        std::lock_guard lock(mutex_);
        // Paths handed out by earlier uploads stop being accepted here.
        for (const std::string& directory : finished_) {
            RemoveTree(directory);
        }
        finished_.clear();
        // If making the directory fails, the next Begin tries again.
        if (directory_.Path().empty() && !directory_.Create("orvella-uploads")) {
            file.errorNumber_ = errno;
            file.Fail(UploadError::CannotCreate);
            return false;
        }
        int error = 0;
        // lastNumber_ only grows, so within the process no subdirectory name is reused, and names
        // that already exist are skipped.
        do {
            file.directory_ = directory_.Path() + "/" + std::to_string(++lastNumber_);
            error = MakeDirectory(file.directory_);
        } while (error == EEXIST);
        if (error != 0) {
            file.directory_.clear();
            file.errorNumber_ = error;
            file.Fail(UploadError::CannotCreate);
            return false;
        }
        // The program gets the path as UTF-16 and opens it again as UTF-8:
        // a directory whose name does not survive that is of no use.
        const std::string prefix = file.directory_ + "/";
        const WideString widePrefix = Utf8ToWide(prefix);
        if (WideToUtf8(widePrefix) != prefix) {
            file.errorNumber_ = EILSEQ;
            file.Fail(UploadError::CannotCreate);
            return false;
        }
        // The prefix, ".pqa" and the terminating zero. For example, with a 40-unit prefix and a
        // 260-unit buffer, 45 units are fixed and the stem may take 215.
        const size_t fixedUnits = widePrefix.size() + kSuffix.size() + 1;
        // At least one unit must remain for the stem.
        if (fixedUnits >= bufferUnits) {
            file.Fail(UploadError::PathTooLong);
            return false;
        }
        stem = CutStem(stem, bufferUnits - fixedUnits);
        // This happens when one unit is left and the stem starts with a surrogate pair: the
        // fallback stem is then cut to "u".
        if (stem.empty()) {
            stem = CutStem(kFallbackStem, bufferUnits - fixedUnits);
        }
        file.path_ = prefix + WideToUtf8(stem + WideString(kSuffix));
        // O_EXCL with O_NOFOLLOW makes a new file and fails on anything already there, including a
        // link.
        file.file_ = FileDescriptor(
            ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.file_.IsOpen()) {
            file.errorNumber_ = errno;
            file.Fail(UploadError::CannotCreate);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        file.errorNumber_ = ENOMEM;
        file.Fail(UploadError::CannotCreate);
        return false;
    }
}

void PrivateUploads::Finished(const std::string& directory) {
    std::lock_guard lock(mutex_);
    try {
        // The list is shared with Begin and IsFinishedUpload, so it is changed under the mutex.
        finished_.push_back(directory);
    } catch (const std::bad_alloc&) {
        // Not kept for removal at the next upload; it goes with the whole
        // directory at exit.
    }
}

}  // namespace orvella
