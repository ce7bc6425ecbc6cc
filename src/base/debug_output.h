#pragma once

#include <atomic>

namespace orvella {

// The program's debug channel: single lines about file, store, decoder and
// network work that never reach the user. It is silent unless the environment
// variable ORVELLA_DEBUG names a destination: "stderr", or the path of a file
// to append to. When silent, DebugPrint and DebugPrintWide return before any
// formatting, so the page decoder, which sends every fragment here, pays one
// load and one branch for it.
//
// Both routines may be called on any thread, add nothing to the text (a line
// ends only where the format says "\n") and cut a formatted text at 511
// characters.

namespace debug_output_detail {
// 0 = not decided yet, 1 = silent, 2 = writing.
inline std::atomic<int> state{0};
int Decide();
void WriteNarrow(const char* format, ...);
void WriteWide(const char16_t* format, ...);
}  // namespace debug_output_detail

// True when the debug channel writes somewhere.
inline bool DebugOutputEnabled() {
    int state = debug_output_detail::state.load(std::memory_order_relaxed);
    if (state == 0) {
        state = debug_output_detail::Decide();
    }
    return state == 2;
}

// Formats with the C printf rules (narrow %s, %d, %u, %x, %c), takes the
// result as text in the ANSI code page (Windows-1252) and writes it.
template <typename... Args>
inline void DebugPrint(const char* format, Args... args) {
    if (DebugOutputEnabled()) {
        debug_output_detail::WriteNarrow(format, args...);
    }
}

// Formats a UTF-16 format text; %s takes a UTF-16 text (const char16_t*),
// %S a narrow one, and %d, %u, %x, %c and their flags and widths follow the
// C rules.
template <typename... Args>
inline void DebugPrintWide(const char16_t* format, Args... args) {
    if (DebugOutputEnabled()) {
        debug_output_detail::WriteWide(format, args...);
    }
}

// Re-reads ORVELLA_DEBUG, closing any file opened before; for tests and for
// a program that changes its environment at start-up.
void ReopenDebugOutput();

}  // namespace orvella
