#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/debug_output.h"
#include "decode/bit_reader.h"
#include "decode/element_codes.h"

namespace orvella {

// Turns the compressed payload of a page record into HTML text.
//
// The stack of pending closing texts outlives a page: what one page leaves
// open is closed by the unmatched end-of-element codes of the next page that
// this decoder decodes. Use one decoder per sequence of pages that should
// share that state (the viewer has one; a tool that shows single pages makes
// a fresh one per page).
//
//   PageDecoder decoder;
//   ByteBuffer html;
//   html.Reset(record.decodedSize);
//   decoder.DecodePage(payload.Bytes(), html);
class PageDecoder {
  public:
    // At most this many closing texts are kept pending; an element opened
    // beyond it still writes its opening tag but its closing text is not
    // kept, so a hostile page cannot grow the stack without end.
    static constexpr size_t kMaxPendingClosers = 1u << 16;
    // A string field keeps at most this many characters, in a buffer of
    // fixed size; the rest of a longer one is read and dropped. An encoder
    // that wants its strings whole keeps them within it.
    static constexpr size_t kMaxString = 259;
    // A page's buffer is first reserved at the decoded size its record
    // declares, but never larger than this: the size is the file's word,
    // and the decoder grows the buffer as the page needs.
    static constexpr uint32_t kMaxFirstReservation = 1u << 20;

    // Appends the HTML of the page to `out`, starting with "<HTML><TITLE>"
    // and ending with "</HTML>". Never reads outside `payload`: when the
    // payload ends before the end code, the page keeps the elements that lay
    // whole inside it and ends as at the end code. Adds no escaping and no
    // terminating zero. If `out` cannot grow, the page is cut there.
    void DecodePage(std::span<const uint8_t> payload, ByteBuffer& out);

    // Number of closing texts waiting for an end-of-element code.
    size_t PendingClosers() const { return closers_.size(); }

  private:
    // One argument of WriteFragment.
    struct FragmentArg {
        enum class Kind : uint8_t { Text, Unsigned, Signed };
        FragmentArg(const char* value) : kind(Kind::Text), text(value) {}
        FragmentArg(unsigned value) : kind(Kind::Unsigned), number(value) {}
        FragmentArg(int value) : kind(Kind::Signed), number(static_cast<unsigned>(value)) {}
        Kind kind;
        const char* text = nullptr;
        unsigned number = 0;
    };

    // The page loop's handling of a text code other than Element, and of an
    // element code other than the end code and the 8-bit run.
    void DecodeTextCode(TextCode code);
    void DecodeElement(uint8_t code);
    void DecodeEightBitRun();

    // Field readers.
    unsigned ReadBits(int n) { return reader_.ReadBits(n); }
    bool ReadFlag() { return reader_.ReadBits(1) != 0; }
    unsigned ReadNumber() { return reader_.ReadNumber(); }
    // One string field, in the decoder's text buffer; valid until the next
    // ReadString. Cut to kMaxString characters, while the rest of its codes
    // are still read.
    const char* ReadString();
    // Reads an alignment field of the given kind and returns its word; null
    // for the one image value that has no word.
    const char* ReadAlign(AlignKind kind);

    // Writers: the HTML goes to `out`, and the same text to the debug channel.
    void WriteFragment(std::string_view text) {
        out_->Append(text);
        if (debug_) {
            DebugPrint("%.*s", static_cast<int>(text.size()), text.data());
        }
    }
    template <typename... Args>
    void WriteFragment(std::string_view format, Args... args) {
        const FragmentArg list[] = {FragmentArg(args)...};
        WriteFormatted(format, list);
    }
    void WriteFormatted(std::string_view format, std::span<const FragmentArg> args);
    void WriteChar(uint8_t byte) {
        out_->AppendByte(byte);
        if (debug_) {
            DebugPrint("%c", byte);
        }
    }
    void PushCloser(std::string_view text);
    void PopCloser();

    // Text, blocks and links.
    void DecodeColour(std::string_view format);
    void DecodeRule();
    void DecodeHeading(unsigned level);
    void DecodeAnchor();
    void DecodeLineBreak();
    // Lists and forms.
    void DecodeOrderedList();
    void DecodeUnorderedList();
    void DecodeListItem();
    void DecodeForm();
    void DecodeTextInput(bool password);
    void DecodeRadioButton();
    void DecodeCheckBox();
    void DecodeNameValueInput(std::string_view opening);
    void DecodeResetButton();
    void DecodeTextArea();
    void DecodeSelect();
    void DecodeOption();
    void DecodePicker(std::string_view format);
    // Tables and images.
    void DecodeTable();
    void DecodeTableRow();
    void DecodeCaption();
    void DecodeCell(bool header);
    void DecodeImage();

    std::vector<std::string_view> closers_;
    BitReader reader_;
    ByteBuffer* out_ = nullptr;
    // Whether the debug channel listens, read once per page.
    bool debug_ = false;
    char text_[kMaxString + 1] = {};
};

}  // namespace orvella
