#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_buffer.h"

namespace orvella {

// Kinds of content records.
enum class RecordKind : uint8_t {
    CompressedPage = 4,
    Image = 5,
};

// The fields of the 78-byte database header that the program uses.
struct PqaHeader {
    std::string name;  // database name, ANSI bytes up to the first zero (at most 31)
    uint16_t version = 0;
    uint32_t appInfoOffset = 0;
    uint32_t type = 0;  // four characters, "pqa " for a Web Clipping application
    uint16_t recordCount = 0;
};

// The type of Web Clipping applications, as ReadHeader gives it.
inline constexpr uint32_t kPqaType = 0x70716120;  // "pqa "

// The four items of the application-info block. An absent item (count 0, or
// cut short by the end of the file) leaves its buffer empty and its flag
// false; a present one holds count x 2 bytes, marked full.
struct AppInfo {
    ByteBuffer versionString;
    ByteBuffer title;
    ByteBuffer bigIcon;
    ByteBuffer smallIcon;
    bool hasVersionString = false;
    bool hasTitle = false;
    bool hasBigIcon = false;
    bool hasSmallIcon = false;

    // The title text up to its first zero byte (ANSI); empty when absent.
    std::string Title() const;
};

// The first 20 bytes of a content record, converted.
struct RecordHeader {
    uint32_t index = 0;          // position in the record list
    uint32_t recordOffset = 0;   // file offset of the record
    uint32_t payloadOffset = 0;  // from the record's start; 20 + size of the name area
    uint16_t payloadLength = 0;
    uint8_t kind = 0;          // RecordKind for the known kinds
    uint32_t decodedSize = 0;  // bytes of HTML of a compressed page

    uint32_t NameAreaSize() const { return payloadOffset - 20; }
};

// Reads an application file in the Palm database layout: header, record list,
// application-info block, record headers, names and payloads. Reads are
// positioned (nothing is read past the end of the file) and every operation
// reports success as a bool; on failure Error() says what and where, for
// instance "record 12: unexpected end at 0x1a4 reading 4 bytes".
//
//   PqaFile file;
//   RecordHeader record;
//   ByteBuffer payload;
//   if (file.Open(path) && file.LocateRecord(0, record) && file.ReadPayload(record, payload)) ...
class PqaFile {
  public:
    PqaFile() = default;
    ~PqaFile();
    PqaFile(const PqaFile&) = delete;
    PqaFile& operator=(const PqaFile&) = delete;

    // Opens the file for reading; false if it cannot be opened or is not a
    // regular file.
    bool Open(const std::string& path);
    // Opens the file over its first bytes, read already (`whole` when they
    // are the whole file): reads inside `prefix` are served from it, and the
    // file at `path` is opened only when a read reaches past it. Until then
    // Size() is the prefix's size.
    void OpenWithPrefix(const std::string& path, std::span<const uint8_t> prefix, bool whole);
    void Close();
    bool IsOpen() const { return open_; }
    uint64_t Size() const { return size_; }

    // False when the file is shorter than the 78 header bytes.
    bool ReadHeader(PqaHeader& header);
    // Reads the block at the header's application-info offset: an 8-byte
    // lead-in, then version string, title, big icon and small icon. An item
    // cut short by the end of the file counts as absent, and so do the items
    // after it; Error() then tells where the block ends, while the result is
    // still true. False only when the header itself cannot be read.
    bool ReadAppInfo(AppInfo& info);
    // Reads entry `index` of the record list and the record's 20-byte header.
    // Does not compare `index` with the record count. False when the entry or
    // the header lies beyond the end of the file, when the payload offset is
    // below 20, or when the name area or the payload reaches past the end of
    // the file.
    bool LocateRecord(uint32_t index, RecordHeader& record);
    // The record's name: the name area up to its first zero byte (ANSI),
    // read piece by piece so that only the name itself is held in memory.
    bool ReadRecordName(const RecordHeader& record, std::string& name);
    // Resets `payload` to the payload length, reads the payload into it and
    // marks it full. A payload of length 0 gives an empty buffer and true.
    bool ReadPayload(const RecordHeader& record, ByteBuffer& payload);

    const std::string& Error() const { return error_; }

  private:
    // Reads fields one after another from a file offset; the first read
    // that would pass the end of the file sets Error() and makes every later
    // read a no-op yielding zeros, so a caller checks once after the last
    // field.
    class Cursor;

    bool ReadAt(uint64_t offset, void* into, uint32_t n, std::string_view what);

    // Opens the file at path_ for a file opened over its prefix, and learns
    // its size.
    bool OpenDeferred(std::string_view what);
    // Takes the size of the open descriptor, which must be a regular file.
    bool LearnSize(std::string_view what);
    // Reads exactly n bytes at `offset` from the file itself.
    bool ReadFromFile(uint64_t offset, uint8_t* into, uint32_t n, std::string_view what);

    // Headers, record entries and items are read field by field; they are
    // served from one window of the file, so a structure costs one system
    // call rather than one per field.
    static constexpr uint32_t kWindowBytes = 4096;

    bool open_ = false;
    int fd_ = -1;  // -1 while an open file is served from its prefix
    std::string path_;
    uint64_t size_ = 0;
    uint64_t windowStart_ = 0;
    uint32_t windowSize_ = 0;
    uint8_t window_[kWindowBytes];  // only its first windowSize_ bytes are ever read
    std::string error_;
};

}  // namespace orvella
