#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace orvella {

// The one growable byte container of the program: decoded pages, converted
// bitmaps, application-info items, icons and network bodies travel in it.
//
// The block is zero-filled whenever it is obtained (by Reset and by Grow), so
// text appended below the capacity is always followed by a zero byte. Writers
// that fill a freshly reset buffer themselves write through Block() (equal to
// WritePosition() right after Reset) and then call MarkFull().
//
// No operation throws. Reset and Grow report whether they obtained a block;
// an append that cannot grow the block leaves the buffer as it was and
// returns false, so a caller never finds half of an append.
class ByteBuffer {
  public:
    // No block can grow beyond this many bytes: the largest page, bitmap or
    // body the program handles is far below it, and it keeps every size and
    // offset within 32 bits.
    static constexpr uint32_t kMaxCapacity = 1u << 30;
    // The first block an appending buffer obtains.
    static constexpr uint32_t kFirstBlock = 1024;

    ByteBuffer() = default;
    ~ByteBuffer() { Release(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Frees the block, if any; all fields become zero.
    void Release();
    // Release, then obtain a zero-filled block of n bytes (n may be 0, which
    // gives no block). False, with the buffer empty, if n exceeds
    // kMaxCapacity or the block cannot be obtained.
    bool Reset(uint32_t n);
    // Replaces the block by a zero-filled one of twice the capacity, keeping
    // the content and the write offset. False, with the buffer unchanged, if
    // that block cannot be obtained.
    bool Grow();

    bool Append(const void* bytes, size_t n) {
        // The common case, room in the block, stays inline: the page decoder
        // appends every character of a page.
        if (n <= static_cast<size_t>(block_ + capacity_ - writePosition_) && n != 0) {
            std::memcpy(writePosition_, bytes, n);
            writePosition_ += n;
            length_ += static_cast<uint32_t>(n);
            return true;
        }
        return AppendSlow(bytes, n);
    }
    bool Append(std::string_view text) { return Append(text.data(), text.size()); }
    bool AppendByte(uint8_t byte) {
        if (writePosition_ != block_ + capacity_) {
            *writePosition_++ = byte;
            ++length_;
            return true;
        }
        return AppendSlow(&byte, 1);
    }
    // Formats in the manner of printf into a 1024-byte scratch area and
    // appends what was produced; a longer result is cut to 1023 bytes.
    bool AppendFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Takes back the bytes appended after `length`, zero-filling them again
    // so the buffer looks as it did when it held only those bytes. For
    // appending buffers only (not after MarkFull).
    void TruncateTo(uint32_t length);

    // Room left after the write position.
    uint32_t Room() const { return capacity_ - static_cast<uint32_t>(writePosition_ - block_); }
    // Counts n bytes that the caller wrote at the write position, within Room().
    void Advance(uint32_t n) {
        writePosition_ += n;
        length_ += n;
    }

    // Declares the whole block written: length becomes the capacity.
    void MarkFull() { length_ = capacity_; }

    uint8_t* Block() { return block_; }
    const uint8_t* Block() const { return block_; }
    uint8_t* WritePosition() { return writePosition_; }
    uint32_t Length() const { return length_; }
    uint32_t Capacity() const { return capacity_; }

    // The bytes appended since the last reset (or the whole block once
    // marked full).
    std::span<const uint8_t> Bytes() const { return {block_, length_}; }
    std::string_view Text() const { return {reinterpret_cast<const char*>(block_), length_}; }

  private:
    bool AppendSlow(const void* bytes, size_t n);

    uint8_t* block_ = nullptr;
    uint8_t* writePosition_ = nullptr;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace orvella
