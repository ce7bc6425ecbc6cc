#pragma once

#include "base/text_conversion.h"

namespace orvella {

// One left-to-right pass over `text`: every occurrence of `placeholder`,
// compared without regard to ASCII letter case, becomes `value`; the
// inserted values are not scanned again.
WideString ReplacePlaceholder(WideStringView text, WideStringView placeholder,
                              WideStringView value);

// The four replacements a request's URL and post data get, in order:
// "%deviceid", "%zipcode", then their URL-encoded forms "%25deviceid" and
// "%25zipcode".
WideString ReplacePlaceholders(WideStringView text, WideStringView zipCode,
                               WideStringView deviceId);

}  // namespace orvella
