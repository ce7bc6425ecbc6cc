#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_conversion.h"

namespace orvella {

// How a local address picks a record of an application file. A reference
// whose first UTF-16 unit is a letter names a record; any other reference is
// a record number, the decimal value of its leading digits, so "3a" is record
// 3 and "_top" is record 0. A reference that begins with a digit is always a
// number, even when a record carries that text as its name. Pure: it looks
// at no file.
//
//   const RecordChoice choice = ChooseRecord(u"Index.html");
//   if (choice.Matches(recordName)) ...
struct RecordChoice {
    enum class By : uint8_t { Number, Name };
    By by = By::Number;
    // By::Number: the decimal value, saturated; it may be negative or beyond
    // any record count.
    int64_t number = 0;
    // By::Name: the name in Windows-1252, the encoding of record names.
    std::string name;
    // False when the name holds characters that Windows-1252 lacks: no
    // record can carry it, and it matches none (rather than one whose name
    // has '?' where those characters were).
    bool nameRepresentable = true;

    // True when a record of this name is the one chosen: equal bytes, ASCII
    // letters compared without regard to case.
    bool Matches(std::string_view recordName) const;
};

RecordChoice ChooseRecord(WideStringView reference);

// The number formed by the leading decimal digits of `text`, after optional
// ASCII white space and one sign; 0 when there are no digits. Saturates at
// the limits of int64_t.
int64_t DecimalValue(WideStringView text);

}  // namespace orvella
