#pragma once

#include <cstdint>

#include "base/text_conversion.h"

namespace orvella {

// The reserved host of local URLs: answered from the application store, never
// sent to the network. One word without dots, so it can never be a real
// host on the Internet; compared without regard to case.
inline constexpr char16_t kLocalHostName[] = u"orvella";

// A URL split into its parts, with the flags that classify a local URL (the
// list page, a picker link, a store file, or a part of an application).
//
//   UrlParts parts;
//   if (parts.Parse(u"http://orvella/Help.pqa/3") && parts.local) ... parts.app, parts.rest
class UrlParts {
  public:
    virtual ~UrlParts() = default;

    // Fills the record from `url` (null for none). False, with `local` 0, when
    // the text is neither a URL the cracker reads nor a file URL.
    bool Parse(const char16_t* url);

    WideString url;  // as passed in; for a local URL its normalised form
    WideString host;
    int32_t port = 0;
    WideString path;  // with query and fragment
    WideString app;   // local only: the application part, "%20" as spaces
    WideString rest;  // local only: what follows the application part
    bool secure = false;
    bool local = false;
    bool listPage = false;
    bool listLayout = false;
    bool datePicker = false;
    bool timePicker = false;
    bool localFile = false;
};

}  // namespace orvella
