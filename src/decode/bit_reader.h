#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvella {

// Reads the bit stream of a compressed page: bytes in ascending order, each
// most significant bit first, every field most significant bit first.
//
// Invariant between two reads: `window` holds the next `bitsLeft` unread bits
// (9 to 16 of them) aligned to its most significant bit, the bits below them
// are zero, and `next` is the index of the first payload byte that has not
// entered `window`. The stream is bounded: bytes past the end of the payload
// read as zero, and Overrun() tells once a field took any bit from past the
// end, so a damaged page stops instead of running through memory.
class BitReader {
  public:
    void Start(std::span<const uint8_t> payload) {
        data_ = payload.data();
        size_ = payload.size();
        window_ = static_cast<uint16_t>((Byte(0) << 8) | Byte(1));
        bitsLeft_ = 16;
        next_ = 2;
    }

    // The next n bits, 1 <= n <= 8, as an unsigned value.
    unsigned ReadBits(int n) {
        assert(n >= 1 && n <= 8);
        const unsigned result = window_ >> (16 - n);
        window_ = static_cast<uint16_t>(window_ << n);
        bitsLeft_ -= n;
        if (bitsLeft_ <= 8) {
            window_ = static_cast<uint16_t>(window_ | (Byte(next_) << (8 - bitsLeft_)));
            ++next_;
            bitsLeft_ += 8;
        }
        return result;
    }

    // The next 16 bits at once, the same as 16 one-bit reads.
    unsigned ReadWord16() {
        const int k = bitsLeft_;
        const uint32_t wide = (uint32_t{window_} << 16) + (uint32_t{Byte(next_)} << (24 - k)) +
                              (uint32_t{Byte(next_ + 1)} << (16 - k));
        window_ = static_cast<uint16_t>(wide);
        next_ += 2;
        return wide >> 16;
    }

    // One number of the prefix code: 0 -> 0; 10 + 3 bits; 110 + 6 bits;
    // 1110 + 16 bits; 1111 -> 0.
    unsigned ReadNumber() {
        if (ReadBits(1) == 0) {
            return 0;
        }
        if (ReadBits(1) == 0) {
            return ReadBits(3);
        }
        if (ReadBits(1) == 0) {
            return ReadBits(6);
        }
        if (ReadBits(1) == 0) {
            return ReadWord16();
        }
        return 0;
    }

    // True once a read took bits from beyond the end of the payload.
    bool Overrun() const { return next_ * 8 - static_cast<size_t>(bitsLeft_) > size_ * 8; }

  private:
    unsigned Byte(size_t index) const { return index < size_ ? data_[index] : 0u; }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint16_t window_ = 0;
    int32_t bitsLeft_ = 16;
    size_t next_ = 0;
};

}  // namespace orvella
