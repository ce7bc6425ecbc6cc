// Answers local URLs from the store: the list page, store files, records of
// applications and the icons of the index.
#include <algorithm>
#include <cerrno>

#include "base/debug_output.h"
#include "base/file_io.h"
#include "decode/palm_bitmap.h"
#include "decode/record_choice.h"
#include "store/pqa_reader.h"
#include "store/store_files.h"

namespace orvella {
namespace {

// The view reads a served page up to its first zero byte, so there must be
// one after the text even when the text fills its block. When the block
// cannot grow for it, `out` is released: nothing is served.
void KeepZeroAfter(ByteBuffer& out) {
    if (out.Capacity() == 0 || out.Length() < out.Capacity()) {
        return;
    }
    const uint32_t length = out.Length();
    if (!out.AppendByte(0)) {
        out.Release();
        return;
    }
    out.TruncateTo(length);
}

// A store name from a URL, or nothing when it could leave the store
// directory or names one of the running program's own files.
bool StoreName(const WideString& wide, std::string& name) {
    name = WideToUtf8(wide);
    if (IsPlainStoreName(name) && wide.find(u'\0') == WideString::npos &&
        !IsStoreWorkingFile(name)) {
        return true;
    }
    DebugPrintWide(u"Refused store name: %s\n", wide.c_str());
    return false;
}

}  // namespace

bool PqaReader::Serve(const UrlParts& parts, ByteBuffer& out) {
    std::lock_guard<std::mutex> lock(servingLock_);
    out.Release();
    if (parts.listPage) {
        GenerateListPage(parts.listLayout ? Layout::List : Layout::Icons, out);
        KeepZeroAfter(out);
        return true;
    }
    std::string name;
    if (parts.localFile) {
        if (StoreName(parts.rest, name)) {
            ServeStoreFile(name, out);
        }
        return true;
    }
    // The icons live in the index; `app` is then the entry's number.
    if (parts.rest == u"bigIcon" || parts.rest == u"smallIcon") {
        ServeIcon(parts.app, parts.rest == u"bigIcon", out);
        return true;
    }
    if (!StoreName(parts.app, name)) {
        return true;
    }
    if (parts.rest.empty()) {
        ServeRecordByNumber(name, 0, out);
        return true;
    }
    const RecordChoice choice = ChooseRecord(parts.rest);
    if (choice.by == RecordChoice::By::Number) {
        ServeRecordByNumber(name, choice.number, out);
    } else if (choice.nameRepresentable) {
        ServeRecordByName(name, choice, out);
    }
    return true;
}

bool PqaReader::ServeStoreFile(const std::string& name, ByteBuffer& out) {
    // The read opens without waiting, so a pipe placed in the store fails
    // instead of hanging; the buffer keeps one zero byte after the file's
    // bytes, outside its length, for the view's reading up to the first
    // zero byte.
    const FileReadError error =
        ReadWholeFile(JoinStorePath(storeDir_, name), kMaxServedStoreFileBytes, out);
    switch (error) {
        case FileReadError::None:
            return true;
        case FileReadError::CannotOpen:
        case FileReadError::ReadFailed:
            DebugPrint("CreateFile error code = %x\n", errno);
            break;
        case FileReadError::NotRegularFile:
            DebugPrint("CreateFile error code = %x\n", EISDIR);
            break;
        case FileReadError::TooLarge:
        case FileReadError::NoMemory:
            DebugPrint("Store file %s %s\n", Utf8ToAnsi(name).c_str(),
                       DescribeFileReadError(error, kMaxServedStoreFileBytes, errno).c_str());
            break;
    }
    return false;
}

void PqaReader::ServeIcon(WideStringView app, bool big, ByteBuffer& out) {
    // An entry that does not exist is not found, rather than a BMP of zeros.
    const int64_t number = DecimalValue(app);
    if (number < 0 || number >= ReadCount()) {
        return;
    }
    if (big) {
        ReadBigIcon(static_cast<uint32_t>(number), out);
    } else {
        ReadSmallIcon(static_cast<uint32_t>(number), out);
    }
}

bool PqaReader::OpenApplication(const std::string& app, PqaFile& file) {
    if (!file.Open(JoinStorePath(storeDir_, app))) {
        DebugPrint("CreateFile error code = %x\n", errno);
        return false;
    }
    return true;
}

void PqaReader::ServeRecordByNumber(const std::string& app, int64_t number, ByteBuffer& out) {
    PqaFile file;
    PqaHeader header;
    RecordHeader record;
    if (!OpenApplication(app, file) || !file.ReadHeader(header) || number < 0 ||
        number >= header.recordCount || !file.LocateRecord(static_cast<uint32_t>(number), record)) {
        return;
    }
    ServePayload(file, record, out);
}

void PqaReader::ServeRecordByName(const std::string& app, const RecordChoice& choice,
                                  ByteBuffer& out) {
    PqaFile file;
    PqaHeader header;
    if (!OpenApplication(app, file) || !file.ReadHeader(header)) {
        return;
    }
    std::string recordName;
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        RecordHeader record;
        // A damaged record does not hide the ones after it.
        if (!file.LocateRecord(i, record) || !file.ReadRecordName(record, recordName)) {
            continue;
        }
        if (choice.Matches(recordName)) {
            ServePayload(file, record, out);
            return;
        }
    }
}

void PqaReader::ServePayload(PqaFile& file, const RecordHeader& record, ByteBuffer& out) {
    const bool page = record.kind == static_cast<uint8_t>(RecordKind::CompressedPage);
    const bool image = record.kind == static_cast<uint8_t>(RecordKind::Image);
    ByteBuffer payload;
    if ((!page && !image) || record.payloadLength == 0 || !file.ReadPayload(record, payload)) {
        return;
    }
    if (image) {
        ConvertPalmBitmap(payload.Bytes(), out);
        return;
    }
    out.Reset(std::min(record.decodedSize, PageDecoder::kMaxFirstReservation) + 1);
    decoder_.DecodePage(payload.Bytes(), out);
    KeepZeroAfter(out);
}

}  // namespace orvella
