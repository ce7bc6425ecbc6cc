#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/pqa_file.h"

namespace orvella {

// One record of an application to write.
struct RecordSource {
    std::string name;  // ANSI bytes
    RecordKind kind = RecordKind::CompressedPage;
    std::vector<uint8_t> payload;  // at most 65535 bytes
    uint32_t decodedSize = 0;      // pages only
};

// Everything a written application file holds.
struct ApplicationSource {
    std::string databaseName;  // ANSI, at most 31 bytes
    uint16_t version = 1;
    std::string versionString;       // ANSI
    std::string title;               // ANSI
    std::vector<uint8_t> bigIcon;    // a Palm bitmap, or empty for none
    std::vector<uint8_t> smallIcon;  // a Palm bitmap, or empty for none
    std::vector<RecordSource> records;
};

// Lays out a Web Clipping application file: header with the type and creator
// of such applications, record list, application-info block with version
// string, title and icons, then the records with their names. False with
// `error` set when something does not fit its field (a name over 31 bytes, a
// payload over 65535 bytes, more than 65535 records, an item over 65534
// bytes, a name or text holding a zero byte, an empty database name), with
// `file` empty. An empty text or icon is written as an absent item; the
// header's dates are 0, so the same sources always give the same bytes.
//
//   std::vector<uint8_t> file;
//   if (!WritePqa(app, file, error)) ...
bool WritePqa(const ApplicationSource& app, std::vector<uint8_t>& file, std::string& error);

}  // namespace orvella
