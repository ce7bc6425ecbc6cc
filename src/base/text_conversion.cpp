#include "base/text_conversion.h"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstdint>

namespace orvella {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page equals
// Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

char WideToAnsiByte(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return static_cast<char>(unit);
    }
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == unit) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

constexpr char32_t kReplacement = 0xFFFD;

// Writes the UTF-8 form of `cp` at `out`; returns its length.
size_t EncodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

void AppendUtf16(WideString& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one code point at `i`, advancing `i`; malformed sequences
// (overlong, surrogates, beyond U+10FFFF, cut short) give U+FFFD for their
// first byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
    const auto lead = static_cast<uint8_t>(s[i++]);
    if (lead < 0x80) {
        return lead;
    }
    int extra;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    if (i + extra > s.size()) {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    i += extra;
    return cp;
}

}  // namespace

char16_t AnsiByteToWide(uint8_t byte) {
    return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : char16_t{byte};
}

WideString AnsiToWide(std::string_view ansi) {
    WideString wide;
    wide.reserve(ansi.size());
    for (char c : ansi) {
        wide += AnsiByteToWide(static_cast<uint8_t>(c));
    }
    return wide;
}

std::string WideToAnsi(WideStringView wide) {
    std::string ansi;
    ansi.reserve(wide.size());
    for (char16_t unit : wide) {
        ansi += WideToAnsiByte(unit);
    }
    return ansi;
}

size_t WideToUtf8(WideStringView wide, char* out) {
    size_t written = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t unit = wide[i];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // A pair takes two units and four bytes, within the 3 per unit.
            cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (wide[++i] - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            cp = kReplacement;
        }
        written += EncodeUtf8(cp, out + written);
    }
    return written;
}

std::string WideToUtf8(WideStringView wide) {
    std::string out(wide.size() * 3, '\0');
    out.resize(WideToUtf8(wide, out.data()));
    return out;
}

WideString Utf8ToWide(std::string_view utf8) {
    WideString wide;
    wide.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        AppendUtf16(wide, NextUtf8(utf8, i));
    }
    return wide;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        AppendUtf8(out, AnsiByteToWide(static_cast<uint8_t>(c)));
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return WideToAnsi(Utf8ToWide(utf8));
}

bool IsLetter(char16_t unit) {
    if (unit < 0x80) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    }
    if (unit < 0x100) {
        return unit == 0xAA || unit == 0xB5 || unit == 0xBA ||
               (unit >= 0xC0 && unit != 0xD7 && unit != 0xF7);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return false;
    }
    static const locale_t utf8 =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 != static_cast<locale_t>(nullptr) &&
           iswalpha_l(static_cast<wint_t>(unit), utf8) != 0;
}

}  // namespace orvella
