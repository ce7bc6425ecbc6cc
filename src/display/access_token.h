#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvella {

// The secret that every request to the display server presents: 128 bits
// from the kernel's random source, written as 32 lowercase hex digits.
// Whoever holds it can see and drive the screen, so it is compared in
// constant time.
//
//   AccessToken token;
//   if (!token.Generate()) { ... no randomness: do not serve ... }
//   bool allowed = token.Matches(presented);
class AccessToken {
  public:
    static constexpr size_t kBytes = 16;
    static constexpr size_t kHexLength = 2 * kBytes;

    // Draws a new token. False, with the token left as it was, when the kernel
    // gives no random bytes.
    bool Generate();

    // The token as hex digits; empty before the first Generate().
    const std::string& Hex() const { return hex_; }

    // Whether `presented` is this token. The time it takes does not depend on
    // where the two differ. An empty token matches nothing.
    bool Matches(std::string_view presented) const;

  private:
    std::string hex_;
};

}  // namespace orvella
