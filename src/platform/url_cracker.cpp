// URL cracking and combining, on libcurl's URL API.
#include "platform/url_cracker.h"

#include <curl/curl.h>

#include <charconv>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/internal/curl_url_handle.h"

namespace orvella {

namespace {

// Spaces become "%20" before curl sees the text: its own encoding would turn
// the spaces of a query into "+", which is a form's encoding, not a URL's.
std::string EncodeSpaces(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        if (c == ' ') {
            encoded += "%20";
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// Cracking keeps the text as written: dot segments stay, spaces are allowed,
// any scheme is accepted.
constexpr unsigned kCrackFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE;
// Combining makes a URL fit to fetch: curl removes dot segments and encodes
// what is left outside ASCII.
constexpr unsigned kCombineFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

UrlScheme SchemeFromName(std::string_view name) {
    if (EqualsIgnoringCase(name, "http")) {
        return UrlScheme::Http;
    }
    if (EqualsIgnoringCase(name, "https")) {
        return UrlScheme::Https;
    }
    if (EqualsIgnoringCase(name, "file")) {
        return UrlScheme::File;
    }
    return UrlScheme::Other;
}

}  // namespace

bool CrackUrl(WideStringView url, CrackedUrl& out) {
    std::string text = WideToUtf8(url);
    UrlHandle handle;
    if (!handle.Valid()) {
        return false;
    }
    if (!handle.Set(CURLUPART_URL, text, kCrackFlags)) {
        // curl wants an authority; a URL such as "mailto:joe@example.org" has
        // none but is still a URL with a scheme of its own.
        size_t schemeLength = SchemeLength(text);
        if (schemeLength == 0) {
            return false;
        }
        std::string_view rest = std::string_view(text).substr(schemeLength + 1);
        UrlScheme scheme = SchemeFromName(std::string_view(text).substr(0, schemeLength));
        if (scheme != UrlScheme::Other || rest.empty() || rest[0] == '/' || rest[0] == '\\') {
            return false;
        }
        out = CrackedUrl{};
        out.path = Utf8ToWide(rest);
        return true;
    }

    std::string scheme;
    handle.Get(CURLUPART_SCHEME, scheme);
    out = CrackedUrl{};
    out.scheme = SchemeFromName(scheme);
    // curl also reads "file:/x" and "file:x", whose path may lack its leading
    // slash; only the "file://" form is taken as a cracked file URL.
    if (out.scheme == UrlScheme::File) {
        std::string_view afterScheme = std::string_view(text).substr(scheme.size() + 1);
        if (afterScheme.substr(0, 2) != "//") {
            return false;
        }
    }

    std::string part;
    if (handle.Get(CURLUPART_HOST, part)) {
        out.host = Utf8ToWide(part);
    }
    if (handle.Get(CURLUPART_PORT, part, CURLU_DEFAULT_PORT)) {
        int32_t port = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), port);
        if (error == std::errc()) {
            out.port = port;
        }
    }
    std::string path;
    handle.Get(CURLUPART_PATH, path);
    if (handle.Get(CURLUPART_QUERY, part)) {
        path += '?';
        path += part;
    }
    if (handle.Get(CURLUPART_FRAGMENT, part)) {
        path += '#';
        path += part;
    }
    out.path = Utf8ToWide(path);
    return true;
}

bool CombineUrl(WideStringView base, WideStringView relative, WideString& out) {
    // curl would take "0a:/b" for a base with a scheme of its own.
    const std::string baseText = EncodeSpaces(WideToUtf8(base));
    UrlHandle handle;
    if (SchemeLength(baseText) == 0 || !handle.Valid() ||
        !handle.Set(CURLUPART_URL, baseText, kCombineFlags)) {
        return false;
    }
    std::string target = EncodeSpaces(WideToUtf8(relative));
    std::string combined;

    // curl takes any word before a colon for a scheme ("0:/f" as "0://f/");
    // one that is no scheme leaves the colon in the first path segment.
    const size_t colon = target.find(':');
    if (colon != std::string::npos && colon < target.find_first_of("/?#") &&
        SchemeLength(target) == 0) {
        target.insert(0, "./");
    }

    // curl takes an empty target and a bare fragment as the directory of the
    // base; RFC 3986 keeps the base's path and query for both.
    if (target.empty() || target[0] == '#') {
        std::string withoutFragment;
        if (!handle.Clear(CURLUPART_FRAGMENT) || !handle.Get(CURLUPART_URL, withoutFragment)) {
            return false;
        }
        if (target.empty()) {
            out = Utf8ToWide(withoutFragment);
            return true;
        }
        UrlHandle whole;
        if (!whole.Valid() || !whole.Set(CURLUPART_URL, withoutFragment + target, kCombineFlags) ||
            !whole.Get(CURLUPART_URL, combined)) {
            return false;
        }
        out = Utf8ToWide(combined);
        return true;
    }

    if (!handle.Set(CURLUPART_URL, target, kCombineFlags)) {
        // A target with a scheme of its own is absolute; one that curl cannot
        // take apart ("g:h", "mailto:x", "http:g") stays as it is, which is
        // RFC 3986's strict reading.
        if (SchemeLength(target) == 0) {
            return false;
        }
        out = Utf8ToWide(target);
        return true;
    }
    if (!handle.Get(CURLUPART_URL, combined)) {
        return false;
    }
    out = Utf8ToWide(combined);
    return true;
}

}  // namespace orvella
