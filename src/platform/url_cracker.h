#pragma once

#include <cstdint>

#include "base/text_conversion.h"

namespace orvella {

enum class UrlScheme {
    Http,
    Https,
    File,
    Other,
};

// The parts of an absolute URL, taken as written: nothing is decoded.
struct CrackedUrl {
    UrlScheme scheme = UrlScheme::Other;
    WideString host;   // empty when the URL has none (file URLs, mailto:)
    int32_t port = 0;  // the scheme's default when none is written; 0 if unknown
    WideString path;   // with the query and the fragment, as written
};

// Splits an absolute URL. A file URL must be written with "//" after the
// scheme ("file:///local/x.bmp"); other file forms are left to the caller.
// A URL without authority ("mailto:joe@example.org") has scheme Other, no host
// and the rest as path. False, with `out` unspecified, for anything else.
//
//   CrackedUrl parts;
//   if (CrackUrl(u"https://example.org:8443/a?b#c", parts)) ... parts.path == u"/a?b#c"
bool CrackUrl(WideStringView url, CrackedUrl& out);

// Resolves `relative` against the absolute URL `base` as the web does (RFC
// 3986 reference resolution): "/x" replaces the whole path, "." and ".."
// segments are removed, an empty path comes out as "/", spaces as "%20" and
// other bytes outside ASCII percent-encoded. A target with a scheme of its
// own that cannot be parsed further ("g:h", "mailto:x") is the result as it
// is. False, with `out` unchanged, when `base` is no absolute URL.
//
//   WideString to;
//   CombineUrl(u"http://a/b/c/d;p?q", u"../g", to);  // to == u"http://a/b/g"
bool CombineUrl(WideStringView base, WideStringView relative, WideString& out);

}  // namespace orvella
