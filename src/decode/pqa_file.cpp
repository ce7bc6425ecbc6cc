#include "decode/pqa_file.h"

namespace orvella {

PqaFile::~PqaFile() { Close(); }
bool PqaFile::Open(const std::string&) { return false; }
void PqaFile::Close() {}
bool PqaFile::ReadHeader(PqaHeader&) { return false; }
bool PqaFile::ReadAppInfo(AppInfo&) { return false; }
bool PqaFile::LocateRecord(uint32_t, RecordHeader&) { return false; }
bool PqaFile::ReadRecordName(const RecordHeader&, std::string&) { return false; }
bool PqaFile::ReadPayload(const RecordHeader&, ByteBuffer&) { return false; }
std::string AppInfo::Title() const { return {}; }

}  // namespace orvella
