#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvella {

// The first bytes of one file, as ForEachFilePrefix hands them over.
struct FilePrefix {
    int error = 0;  // errno of a file that could not be opened or read; 0 when read
    std::span<const uint8_t> bytes;  // at most the asked-for count
    bool whole = false;              // the read reached the end: bytes are the whole file
};

// How the files are read: together through the kernel's submission ring, one
// system call per batch, or one file after another. Batched falls back to one
// by one where the ring is not available.
enum class PrefixReading { Batched, OneByOne };

// Reads the first `prefixBytes` bytes of each of `names` (file names inside
// `dir`) and calls `visit(i, prefix)` for them in order. The bytes are valid
// only during the call. Rebuilding an index of many small structures at the
// starts of files is bound by system calls, and this makes it a few per batch
// instead of four per file. False when `dir` cannot be opened; a file that
// fails is still visited, with its error.
bool ForEachFilePrefix(const std::string& dir, std::span<const std::string> names,
                       uint32_t prefixBytes,
                       const std::function<void(size_t, const FilePrefix&)>& visit,
                       PrefixReading reading = PrefixReading::Batched);

}  // namespace orvella
