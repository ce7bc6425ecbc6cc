#include "base/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvella {

FileDescriptor::~FileDescriptor() {
    Close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileDescriptor::Close() {
    if (fd_ < 0) {
        return true;
    }
    // Linux frees the descriptor even when close() reports EINTR, so it is
    // never retried.
    return ::close(Release()) == 0;
}

size_t ReadFully(int fd, void* into, size_t size, uint64_t offset, int* error) {
    auto* bytes = static_cast<uint8_t*>(into);
    size_t done = 0;
    if (error != nullptr) {
        *error = 0;
    }
    while (done < size) {
        const ssize_t n = offset == kAtPosition ? ::read(fd, bytes + done, size - done)
                                                : ::pread(fd, bytes + done, size - done,
                                                          static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0 && error != nullptr) {
                *error = errno;
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

FileReplacement::~FileReplacement() {
    Abandon();
}

bool FileReplacement::Begin(const std::string& target, mode_t mode) {
    Abandon();
    if (target.empty() || target.back() == '/') {
        errno = EINVAL;
        return false;
    }
    // A hidden name beside the target: on the same file system, so the
    // rename is atomic, and out of the way of directory listings by suffix.
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = target.substr(0, nameStart);
    temporary += '.';
    temporary.append(target, nameStart);
    temporary += "-XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.IsOpen()) {
        return false;
    }
    if (::fchmod(file.Get(), mode) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    file_ = std::move(file);
    target_ = target;
    temporary_ = std::move(temporary);
    return true;
}

bool FileReplacement::Commit(Flush flush) {
    if (!file_.IsOpen()) {
        errno = EBADF;
        return false;
    }
    const bool written = (flush == Flush::No || ::fsync(file_.Get()) == 0) && file_.Close() &&
                         ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!written) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    temporary_.clear();
    target_.clear();
    return true;
}

void FileReplacement::Abandon() {
    const int error = errno;
    file_.Close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    target_.clear();
    errno = error;
}

bool ReplaceFile(const std::string& target, std::span<const uint8_t> bytes, mode_t mode,
                 FileReplacement::Flush flush) {
    FileReplacement file;
    return file.Begin(target, mode) && file.Write(bytes) && file.Commit(flush);
}

FileReadError ReadWholeFile(const std::string& path, uint64_t maxBytes, ByteBuffer& out,
                            Links links) {
    out.Release();
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    FileDescriptor file(::open(path.c_str(), flags));
    if (!file.IsOpen()) {
        return FileReadError::CannotOpen;
    }
    struct stat status = {};
    if (::fstat(file.Get(), &status) != 0) {
        return FileReadError::ReadFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        return FileReadError::NotRegularFile;
    }
    const auto size = static_cast<uint64_t>(status.st_size);
    if (size > maxBytes || size >= ByteBuffer::kMaxCapacity) {
        return FileReadError::TooLarge;
    }
    if (!out.Reset(static_cast<uint32_t>(size) + 1)) {
        errno = ENOMEM;
        return FileReadError::NoMemory;
    }
    int error = 0;
    const size_t got = ReadFully(file.Get(), out.Block(), static_cast<size_t>(size), 0, &error);
    if (got != size) {
        out.Release();
        errno = error != 0 ? error : EIO;
        return FileReadError::ReadFailed;
    }
    out.Advance(static_cast<uint32_t>(size));
    return FileReadError::None;
}

std::string DescribeFileReadError(FileReadError error, uint64_t maxBytes, int errorNumber) {
    switch (error) {
        case FileReadError::None:
            return "was read";
        case FileReadError::CannotOpen:
            return std::string("cannot be opened: ") + std::strerror(errorNumber);
        case FileReadError::NotRegularFile:
            return "is not a regular file";
        case FileReadError::TooLarge: {
            char text[64];
            std::snprintf(text, sizeof text, "is larger than %llu bytes",
                          static_cast<unsigned long long>(maxBytes));
            return text;
        }
        case FileReadError::ReadFailed:
            return std::string("cannot be read: ") + std::strerror(errorNumber);
        case FileReadError::NoMemory:
            return "does not fit in memory";
    }
    return "cannot be read";
}

}  // namespace orvella
