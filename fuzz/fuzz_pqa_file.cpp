// Reads arbitrary bytes as an application file: header, application-info
// block, and the record headers, names and payloads. The bytes live in one
// memory file, rewritten for each input and opened through its /proc path,
// so the reader works on a real descriptor as it does on disk.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode/pqa_file.h"

namespace {

// Enough records to cover every shape of record list; all 65535 would only
// repeat the same reads.
constexpr uint32_t kMaxRecords = 256;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const std::string& MemoryFilePath() {
    static const std::string path = [] {
        const int fd = memfd_create("fuzz_pqa_file", MFD_CLOEXEC);
        Check(fd >= 0);
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void ReadRecord(orvella::PqaFile& file, uint32_t index) {
    orvella::RecordHeader record;
    if (!file.LocateRecord(index, record)) {
        Check(!file.Error().empty());
        return;
    }
    // A record that is found lies whole inside the file.
    Check(record.payloadOffset >= 20);
    Check(uint64_t{record.recordOffset} + record.payloadOffset + record.payloadLength <=
          file.Size());
    std::string name;
    Check(file.ReadRecordName(record, name));
    Check(name.size() <= record.NameAreaSize());
    orvella::ByteBuffer payload;
    Check(file.ReadPayload(record, payload));
    Check(payload.Length() == record.payloadLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = MemoryFilePath();
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        Check(out != nullptr);
        Check(std::fwrite(data, 1, size, out) == size);
        Check(std::fclose(out) == 0);
    }
    orvella::PqaFile file;
    Check(file.Open(path));
    Check(file.Size() == size);

    orvella::PqaHeader header;
    const bool hasHeader = file.ReadHeader(header);
    Check(hasHeader == (size >= 78));
    orvella::AppInfo info;
    Check(file.ReadAppInfo(info) == hasHeader);
    for (const orvella::ByteBuffer* item :
         {&info.versionString, &info.title, &info.bigIcon, &info.smallIcon}) {
        Check(item->Length() <= size && item->Length() <= 131070);
    }
    Check(info.Title().size() <= info.title.Length());

    const uint32_t count = std::min<uint32_t>(header.recordCount, kMaxRecords);
    for (uint32_t i = 0; i < count; ++i) {
        ReadRecord(file, i);
    }
    // Indexes beyond the count are not refused by the reader; they must
    // still end cleanly.
    ReadRecord(file, header.recordCount);
    ReadRecord(file, 0xFFFFFFFF);
    return 0;
}
