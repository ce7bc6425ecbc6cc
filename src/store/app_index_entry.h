#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/palm_bitmap.h"

namespace orvella {

// One application as the store index keeps it: its file name, its title and
// its two icons already converted into BMP files, so that drawing the list
// page never opens an application file.
//
// index.bin is a little-endian 16-bit count followed by `count` entries of
// exactly kSize bytes, in the order of the directory scan. Text fields hold
// at most 31 bytes of ANSI text; their last byte is always zero.
struct AppIndexEntry {
    static constexpr size_t kTextField = 32;
    static constexpr size_t kTextMax = kTextField - 1;

    char name[kTextField];  // file name in the store, ANSI
    char title[kTextField];
    uint8_t bigIcon[kBigIconBytes];
    uint8_t smallIcon[kSmallIconBytes];

    static constexpr uint32_t kSize = 312;
    static constexpr uint32_t kCountBytes = 2;
    static constexpr uint32_t kNameOffset = 0;
    static constexpr uint32_t kTitleOffset = 32;
    static constexpr uint32_t kBigIconOffset = 64;
    static constexpr uint32_t kSmallIconOffset = 214;

    // Where entry `index` starts in index.bin.
    static constexpr uint64_t Offset(uint32_t index) {
        return kCountBytes + uint64_t{kSize} * index;
    }
};

// The on-disk layout is the structure's own: every field is a byte array.
static_assert(sizeof(AppIndexEntry) == AppIndexEntry::kSize);
static_assert(offsetof(AppIndexEntry, title) == AppIndexEntry::kTitleOffset);
static_assert(offsetof(AppIndexEntry, bigIcon) == AppIndexEntry::kBigIconOffset);
static_assert(offsetof(AppIndexEntry, smallIcon) == AppIndexEntry::kSmallIconOffset);

// The most entries the 16-bit count can hold; further files are not listed.
inline constexpr uint32_t kMaxIndexEntries = 65535;

}  // namespace orvella
