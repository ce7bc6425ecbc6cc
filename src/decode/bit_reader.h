#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orvella {

// Reads the bit stream of a compressed page: bytes in ascending order, each
// most significant bit first, every field most significant bit first.
//
// Invariant between two reads: the top `count` bits of `bits` are the next
// unread bits of the stream; `next` is the index of the first payload byte
// none of whose bits are among them. Bits below the top `count` are either
// zero or the true bits that follow, so a refill may OR the same bytes in
// again. Up to eight bytes enter at once, so a field costs a shift and a
// rare refill.
//
// The stream is bounded: bytes past the end of the payload read as zero, and
// Overrun() tells once a field took any bit from past the end, so a damaged
// page stops instead of running through memory.
class BitReader {
  public:
    void Start(std::span<const uint8_t> payload) {
        data_ = payload.data();
        size_ = payload.size();
        bits_ = 0;
        count_ = 0;
        next_ = 0;
        Refill();
    }

    // The next n bits, 1 <= n <= 16, as an unsigned value.
    unsigned ReadBits(int n) {
        assert(n >= 1 && n <= 16);
        if (count_ < n) {
            Refill();
        }
        const auto result = static_cast<unsigned>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return result;
    }

    // The next 16 bits at once.
    unsigned ReadWord16() { return ReadBits(16); }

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
    bool Overrun() const { return next_ * 8 - static_cast<size_t>(count_) > size_ * 8; }

  private:
    // Brings `count` to at least 56.
    void Refill() {
        if (next_ + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            bits_ |= FromBigEndian(word) >> count_;
            next_ += static_cast<size_t>((63 - count_) >> 3);
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const uint64_t byte = next_ < size_ ? data_[next_] : 0u;
            bits_ |= byte << (56 - count_);
            ++next_;
            count_ += 8;
        }
    }

    static uint64_t FromBigEndian(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) {
            return __builtin_bswap64(word);
        } else {
            return word;
        }
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t bits_ = 0;
    int count_ = 0;
    size_t next_ = 0;
};

}  // namespace orvella
