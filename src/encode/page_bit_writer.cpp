#include "encode/page_bit_writer.h"

#include <algorithm>
#include <limits>

namespace orvella {
namespace {

bool HasOwnCode(uint8_t byte) {
    return byte == ' ' || (byte >= 'a' && byte <= 'z');
}

// The 5-bit code of a letter or a space; text and string codes agree.
unsigned OwnCode(uint8_t byte) {
    if (byte == ' ') {
        return static_cast<unsigned>(TextCode::Space);
    }
    return static_cast<unsigned>(TextCode::FirstLetter) + (byte - 'a');
}

// Bits of one character outside a run: its own code, or the literal code and
// the byte.
constexpr size_t kOwnCodeBits = 5;
constexpr size_t kLiteralBits = 13;
// A run costs its opening (13 bits: the element code in page text, the run
// code and an ignored byte in a string), 8 bits a byte, and the 8 bits of its
// end: a byte 0, or in page text the escape byte 1 before the last byte.
constexpr size_t kRunOpenBits = 13;
constexpr size_t kRunByteBits = 8;
constexpr size_t kRunEndBits = 8;

}  // namespace

void PageBitWriter::Number(unsigned value) {
    assert(value <= 0xFFFF);
    if (value == 0) {
        Bits(0, 1);
    } else if (value < 8) {
        Bits(0b10, 2);
        Bits(value, 3);
    } else if (value < 64) {
        Bits(0b110, 3);
        Bits(value, 6);
    } else {
        Bits(0b1110, 4);
        Bits(value, 16);
    }
}

void PageBitWriter::Text(std::string_view text) {
    Characters(text, Field::PageText);
}

void PageBitWriter::String(std::string_view text) {
    Characters(text, Field::StringText);
    Bits(static_cast<unsigned>(StringCode::End), 5);
}

void PageBitWriter::Append(const PageBitWriter& other) {
    const size_t wholeBytes = other.count_ / 8;
    for (size_t i = 0; i < wholeBytes; ++i) {
        Bits(other.bytes_[i], 8);
    }
    const int rest = static_cast<int>(other.count_ % 8);
    if (rest != 0) {
        Bits(static_cast<unsigned>(other.bytes_[wholeBytes] >> (8 - rest)), rest);
    }
}

// A shortest path over the characters with two states after each one: outside
// a run, or inside a run whose end is not yet written. A byte 0 or 1 can stand
// in a page run only as its escaped last byte; a string run cannot hold a
// byte 0 at all, and its byte 1 is stored as it is.
void PageBitWriter::Characters(std::string_view text, Field field) {
    constexpr size_t kNever = std::numeric_limits<size_t>::max() / 2;
    const size_t n = text.size();
    // outside[i], inside[i]: fewest bits for the first i characters.
    std::vector<size_t> outside(n + 1, kNever);
    std::vector<size_t> inside(n + 1, kNever);
    // How each state was reached, for the walk back.
    enum class Step : uint8_t { Single, RunByte, RunEscape, RunEnd, OpenByte, OpenEscape };
    std::vector<Step> outsideStep(n + 1, Step::Single);
    std::vector<Step> insideStep(n + 1, Step::RunByte);
    outside[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        // Ending a run after character i - 1 costs its end byte.
        if (inside[i] + kRunEndBits < outside[i]) {
            outside[i] = inside[i] + kRunEndBits;
            outsideStep[i] = Step::RunEnd;
        }
        const auto byte = static_cast<uint8_t>(text[i]);
        const size_t single = outside[i] + (HasOwnCode(byte) ? kOwnCodeBits : kLiteralBits);
        if (single < outside[i + 1]) {
            outside[i + 1] = single;
            outsideStep[i + 1] = Step::Single;
        }
        const bool plainRunByte = field == Field::PageText ? byte > 1 : byte != 0;
        if (plainRunByte) {
            const size_t opened = outside[i] + kRunOpenBits + kRunByteBits;
            const size_t continued = inside[i] + kRunByteBits;
            if (continued <= opened && continued < inside[i + 1]) {
                inside[i + 1] = continued;
                insideStep[i + 1] = Step::RunByte;
            } else if (opened < inside[i + 1]) {
                inside[i + 1] = opened;
                insideStep[i + 1] = Step::OpenByte;
            }
        } else if (field == Field::PageText) {
            // The escape byte 1 and the byte itself end the run.
            const size_t opened = outside[i] + kRunOpenBits + 2 * kRunByteBits;
            const size_t continued = inside[i] + 2 * kRunByteBits;
            if (continued <= opened && continued < outside[i + 1]) {
                outside[i + 1] = continued;
                outsideStep[i + 1] = Step::RunEscape;
            } else if (opened < outside[i + 1]) {
                outside[i + 1] = opened;
                outsideStep[i + 1] = Step::OpenEscape;
            }
        }
    }
    if (inside[n] + kRunEndBits < outside[n]) {
        outside[n] = inside[n] + kRunEndBits;
        outsideStep[n] = Step::RunEnd;
    }

    // Walk back to find, for every character, how it is written.
    enum class Way : uint8_t { Single, OpenRun, InRun, EscapedLast, OpenEscapedLast };
    std::vector<Way> ways(n, Way::Single);
    std::vector<bool> runEndsAfter(n + 1, false);
    bool isInside = false;
    size_t i = n;
    while (i > 0 || isInside) {
        if (!isInside) {
            if (outsideStep[i] == Step::RunEnd) {
                runEndsAfter[i] = true;
                isInside = true;
                continue;
            }
            switch (outsideStep[i]) {
                case Step::RunEscape:
                    ways[i - 1] = Way::EscapedLast;
                    isInside = true;
                    break;
                case Step::OpenEscape:
                    ways[i - 1] = Way::OpenEscapedLast;
                    break;
                default:
                    ways[i - 1] = Way::Single;
                    break;
            }
        } else {
            if (insideStep[i] == Step::OpenByte) {
                ways[i - 1] = Way::OpenRun;
                isInside = false;
            } else {
                ways[i - 1] = Way::InRun;
            }
        }
        --i;
    }

    const unsigned runEnd = 0;
    const unsigned escape = 1;
    auto openRun = [&] {
        if (field == Field::PageText) {
            Element(ElementCode::EightBitRun);
        } else {
            Bits(static_cast<unsigned>(StringCode::EightBitRun), 5);
            Bits(0, 8);  // the field that carries nothing
        }
    };
    for (size_t k = 0; k < n; ++k) {
        const auto byte = static_cast<uint8_t>(text[k]);
        switch (ways[k]) {
            case Way::Single:
                if (HasOwnCode(byte)) {
                    Bits(OwnCode(byte), 5);
                } else {
                    Code(TextCode::Literal);
                    Bits(byte, 8);
                }
                break;
            case Way::OpenRun:
                openRun();
                Bits(byte, 8);
                break;
            case Way::InRun:
                Bits(byte, 8);
                break;
            case Way::OpenEscapedLast:
                openRun();
                [[fallthrough]];
            case Way::EscapedLast:
                Bits(escape, 8);
                Bits(byte, 8);
                break;
        }
        if (runEndsAfter[k + 1]) {
            Bits(runEnd, 8);
        }
    }
}

}  // namespace orvella
