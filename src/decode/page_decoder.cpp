#include "decode/page_decoder.h"

#include <array>
#include <cassert>

#include "base/debug_output.h"

namespace orvella {
namespace {

constexpr auto ToCode(ElementCode code) {
    return static_cast<uint8_t>(code);
}

// The characters of the text codes 5 (space) and 6 to 31 ("a" to "z").
constexpr auto kTextCharacters = [] {
    std::array<uint8_t, 32> characters{};
    characters[static_cast<size_t>(TextCode::Space)] = ' ';
    for (size_t code = static_cast<size_t>(TextCode::FirstLetter); code < 32; ++code) {
        characters[code] =
            static_cast<uint8_t>('a' + code - static_cast<size_t>(TextCode::FirstLetter));
    }
    return characters;
}();

// Appends the decimal digits of `value`.
void AppendDecimal(ByteBuffer& out, unsigned value) {
    char digits[10];
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.Append(digits + sizeof digits - n, n);
}

}  // namespace

void PageDecoder::DecodePage(std::span<const uint8_t> payload, ByteBuffer& out) {
    reader_.Start(payload);
    out_ = &out;
    debug_ = DebugOutputEnabled();
    WriteFragment("<HTML>");
    WriteFragment("<TITLE>");
    // The first text of every page is its title, closed by the first
    // end-of-element code.
    PushCloser("</TITLE>");

    for (;;) {
        // Letters, spaces and literal characters are most of a page: a run of
        // them is copied in one tight loop.
        const auto run = static_cast<uint32_t>(
            reader_.ReadTextRun(kTextCharacters, out.WritePosition(), out.Room()));
        if (run != 0) {
            if (debug_) {
                DebugPrint("%.*s", static_cast<int>(run),
                           reinterpret_cast<const char*>(out.WritePosition()));
            }
            out.Advance(run);
        }
        const unsigned value = ReadBits(5);
        if (reader_.Overrun()) {
            break;
        }
        if (value >= static_cast<unsigned>(TextCode::Space)) {
            WriteChar(kTextCharacters[value]);
            continue;
        }
        const uint32_t keptLength = out.Length();
        const size_t keptClosers = closers_.size();
        const auto code = static_cast<TextCode>(value);
        if (code != TextCode::Element) {
            DecodeTextCode(code);
        } else {
            const auto element = static_cast<uint8_t>(ReadBits(8));
            if (reader_.Overrun() || element == ToCode(ElementCode::EndOfPage)) {
                break;
            }
            if (element == ToCode(ElementCode::EightBitRun)) {
                // A run keeps its bytes up to the end of the payload.
                DecodeEightBitRun();
                if (reader_.Overrun()) {
                    break;
                }
                continue;
            }
            DecodeElement(element);
        }
        if (reader_.Overrun()) {
            // A payload that ends before the end code keeps what lay whole
            // inside it: what a field cut short by the end wrote is taken back.
            out.TruncateTo(keptLength);
            closers_.resize(keptClosers);
            break;
        }
    }
    WriteFragment("</HTML>");
    out_ = nullptr;
}

void PageDecoder::DecodeTextCode(TextCode code) {
    switch (code) {
        case TextCode::EndOfElement:
            PopCloser();
            break;
        case TextCode::Literal:
            WriteChar(static_cast<uint8_t>(ReadBits(8)));
            break;
        case TextCode::Element:
        case TextCode::Nothing:
            break;
        case TextCode::LineBreak:
            WriteFragment("<BR>");
            break;
        default:
            WriteChar(kTextCharacters[static_cast<uint8_t>(code)]);
            break;
    }
}

void PageDecoder::DecodeEightBitRun() {
    DebugPrint("Start 8 Bit Mode!!\n");
    for (;;) {
        auto byte = static_cast<uint8_t>(ReadBits(8));
        if (reader_.Overrun() || byte == 0) {
            break;
        }
        if (byte == 1) {
            // An escaped byte, which may be 0 or 1 itself, ends the run.
            byte = static_cast<uint8_t>(ReadBits(8));
            if (!reader_.Overrun()) {
                WriteChar(byte);
            }
            break;
        }
        WriteChar(byte);
    }
    DebugPrint("End 8 bit mode\n");
}

const char* PageDecoder::ReadString() {
    size_t length = 0;
    // Characters beyond the buffer are read and dropped, so the stream stays
    // in step with the fields after the string.
    auto store = [&](unsigned byte) {
        if (length < kMaxString) {
            text_[length++] = static_cast<char>(byte);
        }
    };
    for (;;) {
        const auto code = static_cast<StringCode>(ReadBits(5));
        if (code == StringCode::End) {
            break;
        }
        switch (code) {
            case StringCode::EightBitRun:
                ReadBits(8);  // a field that carries nothing
                for (unsigned byte = ReadBits(8); byte != 0; byte = ReadBits(8)) {
                    store(byte);
                }
                break;
            case StringCode::Literal:
                store(ReadBits(8));
                break;
            case StringCode::Nothing3:
            case StringCode::Nothing4:
                break;
            case StringCode::Space:
                store(' ');
                break;
            default:
                store(static_cast<unsigned>(code) + 'a' - 6);
                break;
        }
    }
    text_[length] = '\0';
    return text_;
}

const char* PageDecoder::ReadAlign(AlignKind kind) {
    static constexpr const char* kHorizontal[4] = {"left", "center", "right", "left"};
    static constexpr const char* kVertical[4] = {"top", "center", "bottom", "top"};
    // The image value 7 has no word of its own; such an image is written
    // without an alignment, which leaves it where the page puts it.
    static constexpr const char* kImage[8] = {"left",   "center", "right", "top",
                                              "middle", "bottom", "left",  nullptr};
    switch (kind) {
        case AlignKind::Horizontal:
            return kHorizontal[ReadBits(2)];
        case AlignKind::Vertical:
            return kVertical[ReadBits(2)];
        case AlignKind::Image:
            return kImage[ReadBits(3)];
    }
    return nullptr;
}

void PageDecoder::WriteFormatted(std::string_view format, std::span<const FragmentArg> args) {
    ByteBuffer& out = *out_;
    const uint32_t start = out.Length();
    size_t next = 0;
    size_t literal = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        out.Append(format.substr(literal, i - literal));
        assert(next < args.size());
        const FragmentArg& arg = args[next++];
        // The element tables use only %s, %u, %d and %02x.
        if (format.substr(i + 1, 3) == "02x") {
            static constexpr char kHex[] = "0123456789abcdef";
            const char digits[2] = {kHex[(arg.number >> 4) & 0xF], kHex[arg.number & 0xF]};
            out.Append(digits, 2);
            i += 3;
        } else if (format[i + 1] == 's') {
            out.Append(std::string_view(arg.text));
            i += 1;
        } else if (format[i + 1] == 'd' && arg.kind == FragmentArg::Kind::Signed &&
                   static_cast<int>(arg.number) < 0) {
            out.AppendByte('-');
            AppendDecimal(out, 0u - arg.number);
            i += 1;
        } else {
            assert(format[i + 1] == 'u' || format[i + 1] == 'd');
            AppendDecimal(out, arg.number);
            i += 1;
        }
        literal = i + 1;
    }
    out.Append(format.substr(literal));
    if (debug_) {
        const std::string_view written = out.Text().substr(start);
        DebugPrint("%.*s", static_cast<int>(written.size()), written.data());
    }
}

void PageDecoder::PushCloser(std::string_view text) {
    if (closers_.size() < kMaxPendingClosers) {
        closers_.push_back(text);
    }
}

void PageDecoder::PopCloser() {
    if (closers_.empty()) {
        // An end-of-element code with nothing open writes a single zero byte.
        WriteChar(0);
        return;
    }
    const std::string_view text = closers_.back();
    closers_.pop_back();
    WriteFragment(text);
}

}  // namespace orvella
