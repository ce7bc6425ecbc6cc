#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/element_codes.h"

namespace orvella {

// Writes the bit stream of a compressed page: fields most significant bit
// first, bytes in order, the last byte padded with zero bits. Every text,
// string and number goes out in its shortest code.
//
//   PageBitWriter w;
//   w.Element(ElementCode::Bold);
//   w.Text("bold");
//   w.EndOfElement();
class PageBitWriter {
  public:
    // The low n bits of `value`, 1 <= n <= 16.
    void Bits(unsigned value, int n) {
        assert(n >= 1 && n <= 16);
        for (int i = n - 1; i >= 0; --i) {
            PutBit((value >> i) & 1u);
        }
    }
    void Flag(bool set) { Bits(set ? 1u : 0u, 1); }
    void Code(TextCode code) { Bits(static_cast<unsigned>(code), 5); }
    void Element(ElementCode code) {
        Code(TextCode::Element);
        Bits(static_cast<unsigned>(code), 8);
    }
    void EndOfElement() { Code(TextCode::EndOfElement); }
    // A number, 0 to 65535, in the shortest of its four forms.
    void Number(unsigned value);
    // Page text: each byte by its own code, or bytes of 8-bit runs where the
    // runs come out shorter; the choice minimises the bits of the whole text.
    void Text(std::string_view text);
    // A string field and its end code, with the same choice. A string cannot
    // hold a byte 0; the caller replaces it beforehand.
    void String(std::string_view text);
    // The bits of `other` after those of this writer.
    void Append(const PageBitWriter& other);

    // Bits written so far.
    size_t BitCount() const { return count_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

    // Bits that a number takes in its shortest form.
    static int NumberBits(unsigned value) {
        return value == 0 ? 1 : value < 8 ? 5 : value < 64 ? 9 : 20;
    }

  private:
    void PutBit(unsigned bit) {
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() |= static_cast<uint8_t>(bit << (7 - count_ % 8));
        ++count_;
    }
    enum class Field : uint8_t { PageText, StringText };
    void Characters(std::string_view text, Field field);

    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

}  // namespace orvella
