/*
 * Checks IsPrivateNetworkAddress on literal IPv4 and IPv6 text. Loopback, private, link-local and
 * unspecified ranges, and those addresses mapped into IPv6, must count as private. Addresses just
 * outside each range, and any text that is not a bare numeric address, must not.
 */
#include "platform/network_address.h"

#include <gtest/gtest.h>

namespace orvella {
namespace {

TEST(NetworkAddress, TellsThisMachineAndPrivateNetworksFromThePublicInternet) {
    const char* privateAddresses[] = {
        "127.0.0.1",
        "127.255.255.254",
        "10.0.0.1",
        "172.16.0.1",
        "172.31.255.255",
        "192.168.1.1",
        "169.254.169.254",
        "0.0.0.0",
        "0.1.2.3",
        "::1",
        "::",
        "fc00::1",
        "fd12::34",
        "fe80::1",
        "febf::1",
        "::ffff:127.0.0.1",
        "::ffff:10.1.2.3",
        "::ffff:192.168.0.1",
    };
    for (const char* address : privateAddresses) {
        EXPECT_TRUE(IsPrivateNetworkAddress(address)) << address;
    }
    // Each entry sits just past the edge of a private range or is no numeric address at all. A
    // trailing space or brackets must make the text fail, so only the exact literal is parsed.
    const char* publicAddresses[] = {
        "8.8.8.8",
        "172.15.255.255",
        "172.32.0.1",
        "192.169.0.1",
        "169.253.0.1",
        "11.0.0.1",
        "2001:db8::1",
        "fec0::1",
        "fbff::1",
        "::2",
        "::ffff:8.8.8.8",
        "1.0.0.0",
        // No numeric address at all.
        "",
        "localhost",
        "127.0.0.1 ",
        "[::1]",
    };
    for (const char* address : publicAddresses) {
        EXPECT_FALSE(IsPrivateNetworkAddress(address)) << address;
    }
}

}  // namespace
}  // namespace orvella
