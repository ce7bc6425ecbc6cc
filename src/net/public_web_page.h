#pragma once

#include "base/text_conversion.h"

namespace orvella {

// Whether the page at `url` stands on the public web, so that what it makes
// the program fetch by itself (its images) may come from public addresses
// only (NAV_PUBLIC_ONLY). It does for an http or https URL whose host is a
// numeric address of the public Internet, or a name with a dot that is not
// kept for local networks. It does not for store pages (the host "orvella"),
// other schemes, loopback or private numeric addresses in any form the
// network accepts ("127.1", "2130706433", "[::1]"), and names of this
// machine or its network: single labels, "localhost", and names under
// .localhost, .local, .lan, .internal and .home.arpa. Names are judged as
// written, not looked up: what a name resolves to may change between the
// page and its images, and the images' own addresses are checked as they
// are connected.
bool IsPublicWebPage(WideStringView url);

}  // namespace orvella
