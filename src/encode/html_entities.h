#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvella {

// The code point of a named character reference of HTML 4 ("eacute" gives
// 0xE9), or nothing for a name HTML 4 does not define. Names are case-sensitive.
std::optional<uint32_t> LookUpEntity(std::string_view name);

// The Windows-1252 byte for a code point from a character reference. The
// references 128 to 159 name the Windows-1252 bytes of the same value, as
// browsers read them; 0, surrogates and characters the code page lacks give '?'.
uint8_t ReferenceToAnsi(uint32_t codePoint);

}  // namespace orvella
