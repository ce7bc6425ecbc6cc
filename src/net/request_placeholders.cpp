#include "net/request_placeholders.h"

namespace orvella {

WideString ReplacePlaceholder(WideStringView text, WideStringView placeholder,
                              WideStringView value) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!placeholder.empty() &&
            EqualsIgnoringCase(text.substr(i, placeholder.size()), placeholder)) {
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
