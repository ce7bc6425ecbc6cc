#include "base/debug_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/text_conversion.h"

namespace orvella {
namespace {

// Both routines format into fixed areas on the stack, as on the handheld:
// 512 bytes, and 512 UTF-16 units, each holding at most 511 characters.
constexpr size_t kFormatArea = 512;

std::mutex sinkMutex;
std::FILE* sink = nullptr;
bool sinkOwned = false;

void CloseSink() {
    if (sinkOwned && sink != nullptr) {
        std::fclose(sink);
    }
    sink = nullptr;
    sinkOwned = false;
}

// Called with sinkMutex held.
int OpenSink() {
    CloseSink();
    const char* destination = std::getenv("ORVELLA_DEBUG");
    if (destination == nullptr || *destination == '\0') {
        return 1;
    }
    if (std::strcmp(destination, "stderr") == 0) {
        sink = stderr;
    } else {
        sink = std::fopen(destination, "a");
        sinkOwned = sink != nullptr;
    }
    return sink != nullptr ? 2 : 1;
}

void Emit(std::u16string_view text) {
    char utf8[kFormatArea * 3];
    const size_t n = WideToUtf8(text.substr(0, kFormatArea - 1), utf8);
    std::lock_guard lock(sinkMutex);
    if (sink != nullptr) {
        std::fwrite(utf8, 1, n, sink);
        std::fflush(sink);
    }
}

// Appends to `out` (at most `room` units) the narrow text produced by one
// conversion.
void AppendNarrow(char16_t* out, size_t& used, size_t room, std::string_view text) {
    for (char c : text) {
        if (used >= room) {
            return;
        }
        out[used++] = static_cast<char16_t>(static_cast<unsigned char>(c));
    }
}

}  // namespace

namespace debug_output_detail {

int Decide() {
    std::lock_guard lock(sinkMutex);
    int decided = state.load(std::memory_order_relaxed);
    if (decided == 0) {
        decided = OpenSink();
        state.store(decided, std::memory_order_relaxed);
    }
    return decided;
}

void WriteNarrow(const char* format, ...) {
    char narrow[kFormatArea];
    va_list args;
    va_start(args, format);
    const int produced = std::vsnprintf(narrow, sizeof narrow, format, args);
    va_end(args);
    if (produced < 0) {
        return;
    }
    const size_t n = static_cast<size_t>(produced) < sizeof narrow ? static_cast<size_t>(produced)
                                                                   : sizeof narrow - 1;
    // The text is in the ANSI code page; the channel takes UTF-16.
    char16_t wide[kFormatArea];
    for (size_t i = 0; i < n; ++i) {
        wide[i] = AnsiByteToWide(static_cast<uint8_t>(narrow[i]));
    }
    Emit(std::u16string_view(wide, n));
}

void WriteWide(const char16_t* format, ...) {
    char16_t wide[kFormatArea];
    const size_t room = kFormatArea - 1;
    size_t used = 0;
    va_list args;
    va_start(args, format);
    for (const char16_t* p = format; *p != 0 && used < room; ++p) {
        if (*p != u'%') {
            wide[used++] = *p;
            continue;
        }
        // Collect the conversion's flags, width, precision and length as a
        // narrow directive for the C formatter; what does not fit its small
        // area is dropped.
        char directive[16] = "%";
        size_t directiveLength = 1;
        bool isLong = false;
        for (++p; *p != 0 && *p < 0x80 &&
                  std::strchr("-+ #0123456789.hlzjt", static_cast<char>(*p)) != nullptr;
             ++p) {
            isLong = isLong || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't';
            if (directiveLength + 2 < sizeof directive) {
                directive[directiveLength++] = static_cast<char>(*p);
            }
        }
        if (*p == 0) {
            break;
        }
        char piece[64];
        int produced = 0;
        switch (*p) {
            case u'%':
                wide[used++] = u'%';
                break;
            case u's': {
                const auto* text = va_arg(args, const char16_t*);
                for (; text != nullptr && *text != 0 && used < room; ++text) {
                    wide[used++] = *text;
                }
                break;
            }
            case u'S': {
                const auto* text = va_arg(args, const char*);
                for (; text != nullptr && *text != '\0' && used < room; ++text) {
                    wide[used++] = AnsiByteToWide(static_cast<uint8_t>(*text));
                }
                break;
            }
            case u'c':
                wide[used++] = static_cast<char16_t>(va_arg(args, int));
                break;
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o':
                directive[directiveLength++] = static_cast<char>(*p);
                directive[directiveLength] = '\0';
                produced = isLong
                               ? std::snprintf(piece, sizeof piece, directive, va_arg(args, long))
                               : std::snprintf(piece, sizeof piece, directive, va_arg(args, int));
                if (produced > 0) {
                    AppendNarrow(
                        wide, used, room,
                        std::string_view(piece, std::min<size_t>(produced, sizeof piece - 1)));
                }
                break;
            default:
                // An unknown conversion is written as it stands.
                AppendNarrow(wide, used, room, std::string_view(directive, directiveLength));
                if (used < room) {
                    wide[used++] = *p;
                }
                break;
        }
    }
    va_end(args);
    Emit(std::u16string_view(wide, used));
}

}  // namespace debug_output_detail

void ReopenDebugOutput() {
    std::lock_guard lock(sinkMutex);
    debug_output_detail::state.store(OpenSink(), std::memory_order_relaxed);
}

}  // namespace orvella
