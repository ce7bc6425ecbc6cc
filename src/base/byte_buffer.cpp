#include "base/byte_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orvella {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      writePosition_(std::exchange(other.writePosition_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        block_ = std::exchange(other.block_, nullptr);
        writePosition_ = std::exchange(other.writePosition_, nullptr);
        length_ = std::exchange(other.length_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void ByteBuffer::Release() {
    std::free(block_);
    block_ = nullptr;
    writePosition_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

bool ByteBuffer::Reset(uint32_t n) {
    if (block_ != nullptr && capacity_ == n) {
        // A block of the same size serves again once zero-filled; a buffer
        // reset in a loop then costs no allocation.
        std::memset(block_, 0, n);
        writePosition_ = block_;
        length_ = 0;
        return true;
    }
    Release();
    if (n == 0 || n > kMaxCapacity) {
        return n == 0;
    }
    auto* block = static_cast<uint8_t*>(std::calloc(n, 1));
    if (block == nullptr) {
        return false;
    }
    block_ = block;
    writePosition_ = block;
    capacity_ = n;
    return true;
}

bool ByteBuffer::Grow() {
    if (capacity_ == 0 || capacity_ > kMaxCapacity / 2) {
        return false;
    }
    const uint32_t newCapacity = capacity_ * 2;
    auto* block = static_cast<uint8_t*>(std::calloc(newCapacity, 1));
    if (block == nullptr) {
        return false;
    }
    std::memcpy(block, block_, capacity_);
    writePosition_ = block + (writePosition_ - block_);
    std::free(block_);
    block_ = block;
    capacity_ = newCapacity;
    return true;
}

bool ByteBuffer::AppendSlow(const void* bytes, size_t n) {
    if (n == 0) {
        return true;
    }
    if (capacity_ == 0) {
        if (n > kMaxCapacity || !Reset(n > kFirstBlock ? static_cast<uint32_t>(n) : kFirstBlock)) {
            return false;
        }
    }
    const size_t used = static_cast<size_t>(writePosition_ - block_);
    if (used + n > capacity_) {
        // An append beyond the cap is refused before any growth; a growth
        // that fails on the way keeps the content, and the append is dropped
        // whole.
        size_t needed = capacity_;
        while (used + n > needed) {
            needed *= 2;
        }
        if (needed > kMaxCapacity) {
            return false;
        }
        while (used + n > capacity_) {
            if (!Grow()) {
                return false;
            }
        }
    }
    std::memcpy(writePosition_, bytes, n);
    writePosition_ += n;
    length_ += static_cast<uint32_t>(n);
    return true;
}

bool ByteBuffer::AppendFormatted(const char* format, ...) {
    char scratch[1024];
    va_list args;
    va_start(args, format);
    const int produced = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (produced < 0) {
        return false;
    }
    const size_t n = static_cast<size_t>(produced) < sizeof scratch ? static_cast<size_t>(produced)
                                                                    : sizeof scratch - 1;
    return Append(scratch, n);
}

void ByteBuffer::TruncateTo(uint32_t length) {
    if (length >= length_) {
        return;
    }
    const uint32_t dropped = length_ - length;
    writePosition_ -= dropped;
    std::memset(writePosition_, 0, dropped);
    length_ = length;
}

}  // namespace orvella
