#include "net/public_web_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/network_address.h"
#include "platform/url_cracker.h"

namespace orvella {
namespace {

constexpr std::string_view kLocalNetworkDomains[] = {"localhost", "local", "lan", "internal",
                                                     "home.arpa"};

bool IsLocalNetworkName(std::string_view host) {
    if (host.find('.') == std::string_view::npos) {
        return true;
    }
    for (const std::string_view domain : kLocalNetworkDomains) {
        if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                               host[host.size() - domain.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsPublicWebPage(WideStringView url) {
    CrackedUrl parts;
    if (!CrackUrl(url, parts) ||
        (parts.scheme != UrlScheme::Http && parts.scheme != UrlScheme::Https)) {
        return false;
    }
    std::string host = AsciiLower(WideToUtf8(parts.host));
    // A name may end with the root's dot ("localhost.").
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return !IsPrivateNetworkAddress(host.substr(1, host.size() - 2));
    }
    // inet_aton reads every form of an IPv4 address that resolvers take.
    in_addr v4 = {};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_aton(host.c_str(), &v4) != 0 &&
        ::inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr) {
        return !IsPrivateNetworkAddress(text);
    }
    if (host.empty() || IsPrivateNetworkAddress(host)) {
        return false;
    }
    return !IsLocalNetworkName(host);
}

}  // namespace orvella
