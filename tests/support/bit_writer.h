#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvella::testing {

// Writes compressed page streams for tests: fields most significant bit
// first, bytes in order, the last byte padded with zero bits.
class BitWriter {
  public:
    BitWriter& Bits(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            PutBit((value >> i) & 1u);
        }
        return *this;
    }
    BitWriter& Flag(bool set) { return Bits(set ? 1 : 0, 1); }
    // The shortest number form for `value`.
    BitWriter& Number(unsigned value) {
        if (value == 0) {
            return Bits(0, 1);
        }
        if (value < 8) {
            return Bits(0b10, 2).Bits(value, 3);
        }
        if (value < 64) {
            return Bits(0b110, 3).Bits(value, 6);
        }
        return Bits(0b1110, 4).Bits(value, 16);
    }
    // A string field: letters and spaces by their codes, anything else as a
    // literal, then the end code.
    BitWriter& String(std::string_view text) {
        for (char c : text) {
            Char(c);
        }
        return Bits(0, 5);
    }
    // Page text, with the same codes as a string.
    BitWriter& Text(std::string_view text) {
        for (char c : text) {
            Char(c);
        }
        return *this;
    }
    BitWriter& Element(uint8_t code) { return Bits(1, 5).Bits(code, 8); }
    BitWriter& EndElement() { return Bits(0, 5); }
    BitWriter& EndOfPage() { return Element(113); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    void Char(char c) {
        if (c >= 'a' && c <= 'z') {
            Bits(static_cast<unsigned>(c - 'a' + 6), 5);
        } else if (c == ' ') {
            Bits(5, 5);
        } else {
            Bits(2, 5).Bits(static_cast<uint8_t>(c), 8);
        }
    }
    void PutBit(unsigned bit) {
        if (used_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() |= static_cast<uint8_t>(bit << (7 - used_ % 8));
        ++used_;
    }

    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

}  // namespace orvella::testing
