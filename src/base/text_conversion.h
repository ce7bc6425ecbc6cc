#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace orvella {

// URLs, paths, names and page texts in memory are UTF-16 unless said
// otherwise.
using WideString = std::u16string;
using WideStringView = std::u16string_view;

// Pages and names inside application files are bytes in the system's ANSI
// code page, which is Windows-1252. Its five unassigned bytes (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the code points of the same value, both ways, so
// every byte string survives the round trip.
WideString AnsiToWide(std::string_view ansi);
// One byte of the ANSI code page as a UTF-16 code unit.
char16_t AnsiByteToWide(uint8_t byte);
// Characters that Windows-1252 cannot represent become '?'.
std::string WideToAnsi(WideStringView wide);

// The host's own text is UTF-8 (terminals, file names, the debug channel).
// Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string WideToUtf8(WideStringView wide);
// The same into `out`, which has room for 3 bytes per code unit; returns the
// number of bytes written. For callers that must not allocate.
size_t WideToUtf8(WideStringView wide, char* out);
WideString Utf8ToWide(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Equal when ASCII letters are compared without regard to case. Names of
// records and files are matched so.
inline bool EqualsIgnoringCase(WideStringView a, WideStringView b) {
    return EqualUnitsIgnoringCase(a, b);
}
inline bool EndsWithIgnoringCase(WideStringView text, WideStringView suffix) {
    return EndsWithUnitsIgnoringCase(text, suffix);
}

// The alphabetic character class for one UTF-16 code unit: letters of ASCII
// and Latin-1, and beyond them whatever the C.UTF-8 locale calls alphabetic.
bool IsLetter(char16_t unit);

}  // namespace orvella
