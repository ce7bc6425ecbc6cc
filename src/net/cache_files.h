#pragma once

#include "base/byte_buffer.h"
#include "base/text_conversion.h"

namespace orvella {

// The local file of the URL cache's entry for `url`, and in `*finalUrl`
// (when given) the URL that gave the answer: `url` itself, or where its
// redirects led. True when there is an entry (its file name may be empty);
// false, with both left unchanged, when there is none or its record needs
// more than 4096 bytes.
bool LookupCacheFile(WideStringView url, WideString& localFile, WideString* finalUrl = nullptr);

// Reads a whole file into `out`, followed by a zero byte that is counted in
// its length. False, with a debug line, when the file cannot be opened or
// read, or is larger than a page may be (kMaxAnswerBytes).
bool ReadFilePage(WideStringView path, ByteBuffer& out);

}  // namespace orvella
