#include "pqa_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/text_conversion.h"
#include "decode/page_decoder.h"
#include "decode/palm_bitmap.h"
#include "decode/record_choice.h"

namespace orvella::pqa {

// Names and titles are Windows-1252 bytes from the file. In the text form a
// line must stay one line and a terminal must not see control codes, so
// control bytes (and the code page's unassigned bytes, which map to C1
// controls) are written as \xNN, and a backslash as two.
std::string TextFromAnsi(std::string_view ansi) {
    std::string escaped;
    for (const char c : ansi) {
        const auto byte = static_cast<uint8_t>(c);
        const bool unassigned =
            byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        if (byte < 0x20 || byte == 0x7F || unassigned) {
            static const char kHex[] = "0123456789abcdef";
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        } else if (c == '\\') {
            escaped += "\\\\";
        } else {
            escaped += c;
        }
    }
    return AnsiToUtf8(escaped);
}

void Complain(std::string_view subject, std::string_view problem) {
    std::string line = "pqa: ";
    line.append(subject).append(": ").append(problem).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool WriteStandardOutput(std::span<const uint8_t> bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        Complain("standard output", std::strerror(errno));
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes,
                    FileReplacement::Flush flush) {
    if (!ReplaceFile(path, bytes, 0644, flush)) {
        Complain(path, std::strerror(errno));
        return false;
    }
    return true;
}

std::string KindWord(uint8_t kind) {
    switch (kind) {
        case static_cast<uint8_t>(RecordKind::CompressedPage):
            return "page";
        case static_cast<uint8_t>(RecordKind::Image):
            return "image";
        default:
            return "kind-" + std::to_string(kind);
    }
}

bool App::Open(const std::string& filePath) {
    path = filePath;
    if (!file.Open(path) || !file.ReadHeader(header)) {
        Complain(file.Error());
        return false;
    }
    return true;
}

bool FindRecord(App& app, std::string_view reference, RecordHeader& record) {
    const RecordChoice choice = ChooseRecord(Utf8ToWide(reference));
    const uint32_t count = app.header.recordCount;
    if (choice.by == RecordChoice::By::Number) {
        if (choice.number < 0) {
            app.Complain("record " + std::to_string(choice.number) + " does not exist");
            return false;
        }
        if (choice.number >= int64_t{count}) {
            app.Complain("record " + std::to_string(choice.number) +
                         " is beyond the record count (" + std::to_string(count) + ")");
            return false;
        }
        if (!app.file.LocateRecord(static_cast<uint32_t>(choice.number), record)) {
            app.Complain(app.file.Error());
            return false;
        }
        return true;
    }
    // The first record of that name wins, as in the viewer; records that
    // cannot be read are passed over.
    uint32_t damaged = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!app.file.LocateRecord(i, record) || !app.file.ReadRecordName(record, name)) {
            ++damaged;
            continue;
        }
        if (choice.Matches(name)) {
            return true;
        }
    }
    std::string problem = "no record is named \"";
    problem.append(reference).append("\"");
    if (damaged != 0) {
        problem += " (" + std::to_string(damaged) + " damaged records were not searched)";
    }
    app.Complain(problem);
    return false;
}

bool CheckKind(const App& app, const RecordHeader& record, uint8_t wanted) {
    if (record.kind == wanted) {
        return true;
    }
    const std::string kind = KindWord(record.kind);
    const std::string is = record.kind == static_cast<uint8_t>(RecordKind::CompressedPage)
                               ? "is a page"
                           : record.kind == static_cast<uint8_t>(RecordKind::Image)
                               ? "is an image"
                               : "has kind " + std::to_string(record.kind);
    const std::string want =
        wanted == static_cast<uint8_t>(RecordKind::Image) ? "an image" : "a page";
    app.Complain("record " + std::to_string(record.index) + " " + is + ", not " + want);
    return false;
}

bool DecodePageRecord(App& app, const RecordHeader& record, ByteBuffer& html) {
    ByteBuffer payload;
    if (!app.file.ReadPayload(record, payload)) {
        app.Complain(app.file.Error());
        return false;
    }
    // Sized like the viewer's buffer so that the output is the same; a
    // failed reservation only means the decoder grows the buffer itself.
    html.Reset(std::min(record.decodedSize, PageDecoder::kMaxFirstReservation));
    PageDecoder decoder;
    decoder.DecodePage(payload.Bytes(), html);
    return true;
}

bool ConvertImageRecord(App& app, const RecordHeader& record, ByteBuffer& bmp) {
    ByteBuffer payload;
    if (!app.file.ReadPayload(record, payload)) {
        app.Complain(app.file.Error());
        return false;
    }
    if (!ConvertPalmBitmap(payload.Bytes(), bmp)) {
        app.Complain("record " + std::to_string(record.index) +
                     ": the image cannot be converted (its bitmap header is cut short or "
                     "its size is 0 or too large)");
        return false;
    }
    return true;
}

}  // namespace orvella::pqa
