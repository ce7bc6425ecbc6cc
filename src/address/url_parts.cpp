#include "address/url_parts.h"

namespace orvella {

bool UrlParts::Parse(const char16_t*) {
    return false;
}

}  // namespace orvella
