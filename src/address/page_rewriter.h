#pragma once

#include <ctime>

#include "base/text_conversion.h"

namespace orvella {

// Rewrites the INPUT tags of a page written for the handheld so that the
// view can show it, and appends the whole page to `page` as UTF-16. `text` is
// zero-terminated, in the ANSI code page; null counts as empty. Never fails:
// a "<" without ">" or a nameless tag ends the rewriting and the rest is
// copied as it is.
//   - Text and password fields: width × 0.67 + 1, or " size=10" when none.
//   - Named "datepicker" and "timepicker" fields: a text field followed by a
//     picture link to "/datepicker#name#value" ("/timepicker#..."); a missing
//     or "0" value becomes today's date ("2024-3-9") or the time ("9-30").
//
//   WideString page;
//   RewritePage(decodedHtml.c_str(), page);
void RewritePage(const char* text, WideString& page);
// The same, with `now` (local time) as the default for empty picker fields.
void RewritePage(const char* text, const std::tm& now, WideString& page);

// Makes a link or form target absolute against the page's own address `base`.
// A target containing "://" is taken as it is. On a failed combination
// `result` keeps what it held. True when `result` is not empty.
//
//   WideString target;
//   if (ResolveUrl(u"http://orvella/Help.pqa/2", u"/Help.pqa/3", target)) ...
bool ResolveUrl(WideStringView base, WideStringView url, WideString& result);

}  // namespace orvella
