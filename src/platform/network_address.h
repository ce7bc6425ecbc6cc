#pragma once

#include <string_view>

namespace orvella {

// Whether a numeric address, as libcurl reports the one it connected to
// ("127.0.0.1", "::1"), lies on this machine or a private network rather
// than the public Internet: 0.0.0.0/8 and ::, loopback (127/8, ::1), the
// private ranges (10/8, 172.16/12, 192.168/16, fc00::/7) and link-local
// addresses (169.254/16, fe80::/10). An IPv4 address written as IPv6
// (::ffff:a.b.c.d) counts as that IPv4 address. Text that is no numeric
// address is none of these: false.
bool IsPrivateNetworkAddress(std::string_view numeric);

}  // namespace orvella
