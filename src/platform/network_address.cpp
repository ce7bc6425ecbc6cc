/*
 * Parses the text as IPv4 first, then as IPv6, and tests the bytes against the local and private
 * ranges. An IPv6 address of the form ::ffff:a.b.c.d is judged by its last four bytes, against the
 * IPv4 ranges.
 */
#include "platform/network_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace orvella {
namespace {

bool IsPrivateIpv4(const uint8_t (&a)[4]) {
    // The mask keeps the top four bits of the second byte, so 172.16 through 172.31 match: 31 is
    // 0x1F, which masked gives 0x10, or 16.
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 172 && (a[1] & 0xF0) == 16) ||
           (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

}  // namespace

bool IsPrivateNetworkAddress(std::string_view numeric) {
    const std::string text(numeric);
    uint8_t v4[4];
    if (::inet_pton(AF_INET, text.c_str(), v4) == 1) {
        return IsPrivateIpv4(v4);
    }
    uint8_t v6[16];
    if (::inet_pton(AF_INET6, text.c_str(), v6) != 1) {
        return false;
    }
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(v6, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        const uint8_t mapped[4] = {v6[12], v6[13], v6[14], v6[15]};
        return IsPrivateIpv4(mapped);
    }
    static constexpr uint8_t kZeroPrefix[15] = {};
    const bool unspecifiedOrLoopback =
        std::memcmp(v6, kZeroPrefix, sizeof kZeroPrefix) == 0 && v6[15] <= 1;
    // Clearing the low bit matches both 0xFC and 0xFD.
    const bool uniqueLocal = (v6[0] & 0xFE) == 0xFC;
    const bool linkLocal = v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80;
    return unspecifiedOrLoopback || uniqueLocal || linkLocal;
}

}  // namespace orvella
