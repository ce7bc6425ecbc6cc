#include "net/request_placeholders.h"

namespace orvella {
namespace {

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool StartsWithIgnoringCase(WideStringView text, WideStringView prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

WideString ReplacePlaceholder(WideStringView text, WideStringView placeholder,
                              WideStringView value) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!placeholder.empty() && StartsWithIgnoringCase(text.substr(i), placeholder)) {
            out += value;
            i += placeholder.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

WideString ReplacePlaceholders(WideStringView text, WideStringView zipCode,
                               WideStringView deviceId) {
    WideString out = ReplacePlaceholder(text, u"%deviceid", deviceId);
    out = ReplacePlaceholder(out, u"%zipcode", zipCode);
    out = ReplacePlaceholder(out, u"%25deviceid", deviceId);
    return ReplacePlaceholder(out, u"%25zipcode", zipCode);
}

}  // namespace orvella
