#include "address/url_parts.h"

#include <string_view>

#include "platform/url_cracker.h"

namespace orvella {

namespace {

// Ends a scheme in a hand-read file URL, and ends the application part of a
// local path. The backslash is there because file URLs written for the
// handheld's desktop tools use it.
bool IsSeparator(char16_t c) {
    return c == u':' || c == u'/' || c == u'\\';
}

// Only "%20" is decoded: names in the store may hold spaces, and every other
// escape stays as written so that it still matches the name in the store.
void ReplaceEscapedSpaces(WideString& text) {
    size_t at = 0;
    while ((at = text.find(u"%20", at)) != WideString::npos) {
        text.replace(at, 3, 1, u' ');
        ++at;
    }
}

// "file:" followed by anything, with slashes or backslashes, which the cracker
// does not read.
bool ParseFileUrlByHand(WideStringView url, WideString& path) {
    size_t separator = 0;
    while (separator < url.size() && !IsSeparator(url[separator])) {
        ++separator;
    }
    if (separator == url.size() || !EqualsIgnoringCase(url.substr(0, separator), u"file")) {
        return false;
    }
    size_t start = separator;
    while (start < url.size() && IsSeparator(url[start])) {
        ++start;
    }
    WideStringView rest = url.substr(start);
    while (!rest.empty() && rest.front() == u' ') {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == u' ') {
        rest.remove_suffix(1);
    }
    path.assign(rest);
    // Nothing after the separators reads as "/", the list page.
    if (path.empty() || path[0] != u'/') {
        path.insert(path.begin(), u'/');
    }
    return true;
}

}  // namespace

bool UrlParts::Parse(const char16_t* text) {
    // A record parsed twice must not keep flags from the first URL.
    host.clear();
    port = 0;
    path.clear();
    app.clear();
    rest.clear();
    secure = local = listPage = listLayout = datePicker = timePicker = localFile = false;

    url = text != nullptr ? WideString(text) : WideString();

    CrackedUrl cracked;
    if (CrackUrl(url, cracked)) {
        host = cracked.scheme == UrlScheme::File ? WideString(kLocalHostName) : cracked.host;
        secure = cracked.scheme == UrlScheme::Https;
        path = cracked.path;
        port = cracked.port;
    } else if (ParseFileUrlByHand(url, path)) {
        host = kLocalHostName;
    } else {
        return false;
    }

    if (!EqualsIgnoringCase(host, kLocalHostName)) {
        return true;
    }

    url = u"http://";
    url += kLocalHostName;
    url += u'/';
    local = true;
    // The local host with nothing after it is the list page, like "/".
    if (path.empty()) {
        path = u"/";
    }

    if (path == u"/") {
        listPage = true;
        return true;
    }
    if (EqualsIgnoringCase(path, u"/ListView")) {
        listPage = true;
        listLayout = true;
        return true;
    }
    // The picker links are written by our own page rewriting, in this case.
    if (path.starts_with(u"/datepicker#")) {
        datePicker = true;
        return true;
    }
    if (path.starts_with(u"/timepicker#")) {
        timePicker = true;
        return true;
    }

    size_t separator = 1;
    while (separator < path.size() && !IsSeparator(path[separator])) {
        ++separator;
    }
    if (separator == path.size()) {
        app = path.substr(1);
        ReplaceEscapedSpaces(app);
        url += app;
        url += u'/';
        return true;
    }
    app = path.substr(1, separator - 1);
    rest = path.substr(separator + 1);
    ReplaceEscapedSpaces(app);
    ReplaceEscapedSpaces(rest);
    url += app;
    url += u'/';
    url += rest;
    localFile = app == u"local";
    return true;
}

}  // namespace orvella
