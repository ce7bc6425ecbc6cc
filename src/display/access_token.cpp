#include "display/access_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace orvella {

bool AccessToken::Generate() {
    std::array<uint8_t, kBytes> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(kHexLength);
    for (uint8_t byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    hex_ = std::move(hex);
    return true;
}

bool AccessToken::Matches(std::string_view presented) const {
    // The length is no secret (every token has the same); the digits are, so
    // every one is compared whatever the earlier ones gave.
    if (hex_.empty() || presented.size() != hex_.size()) {
        return false;
    }
    uint8_t difference = 0;
    for (size_t i = 0; i < hex_.size(); ++i) {
        difference |= static_cast<uint8_t>(hex_[i] ^ presented[i]);
    }
    return difference == 0;
}

}  // namespace orvella
