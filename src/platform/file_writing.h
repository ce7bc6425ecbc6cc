#pragma once

#include <cstdint>
#include <span>

namespace orvella {

// Writes all of `bytes` at the descriptor's position, going on after short
// writes and interruptions. False, with errno set (EIO for a write that
// wrote nothing), on failure.
bool WriteAll(int fd, std::span<const uint8_t> bytes);

}  // namespace orvella
