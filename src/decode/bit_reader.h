#pragma once

#include <array>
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

    // Reads a run of plain text: 5-bit codes from 5 to 31 (a space and the
    // letters), writing characters[code] for each to `out`, and code 2 with
    // the 8-bit character after it; at most `room` characters. Stops before
    // any other code. It also stops where fewer
    // than eight bytes of the payload are left, so that a code reaching past
    // the end is always read by ReadBits, which tells it. Returns the number
    // written.
    size_t ReadTextRun(const std::array<uint8_t, 32>& characters, uint8_t* out, size_t room) {
        // Past a refill from the end of the payload the reservoir may hold
        // bits that are not in it.
        if (next_ + 8 > size_) {
            return 0;
        }
        // The state lives in locals: the byte stores to `out` could alias the
        // members and would force a reload per character.
        uint64_t bits = bits_;
        int count = count_;
        size_t next = next_;
        size_t n = 0;
        while (n + 3 <= room) {
            if (count < 15) {
                if (next + 8 > size_) {
                    break;
                }
                RefillFrom(data_, next, bits, count);
            }
            // Three codes at once while they are all letters or spaces,
            // else one.
            const auto first = static_cast<unsigned>(bits >> 59);
            const auto second = static_cast<unsigned>(bits >> 54) & 31;
            const auto third = static_cast<unsigned>(bits >> 49) & 31;
            if (first < kLowestLetterCode) {
                if (first != kLiteralCode) {
                    break;
                }
                // A literal: the 8 bits after the code.
                out[n++] = static_cast<uint8_t>(bits >> 51);
                bits <<= 13;
                count -= 13;
                continue;
            }
            out[n] = characters[first];
            if (second < kLowestLetterCode || third < kLowestLetterCode) {
                n += 1;
                bits <<= 5;
                count -= 5;
                continue;
            }
            out[n + 1] = characters[second];
            out[n + 2] = characters[third];
            n += 3;
            bits <<= 15;
            count -= 15;
        }
        bits_ = bits;
        count_ = count;
        next_ = next;
        return n;
    }

    // True once a read took bits from beyond the end of the payload.
    bool Overrun() const { return next_ * 8 - static_cast<size_t>(count_) > size_ * 8; }

  private:
    // Brings `count` to at least 56.
    static constexpr unsigned kLowestLetterCode = 5;
    static constexpr unsigned kLiteralCode = 2;

    // Takes whole bytes from data[next] on until `count` is at least 56; the
    // caller makes sure eight bytes are there.
    static void RefillFrom(const uint8_t* data, size_t& next, uint64_t& bits, int& count) {
        uint64_t word;
        std::memcpy(&word, data + next, 8);
        bits |= FromBigEndian(word) >> count;
        next += static_cast<size_t>((63 - count) >> 3);
        count |= 56;
    }

    void Refill() {
        if (next_ + 8 <= size_) {
            RefillFrom(data_, next_, bits_, count_);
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
