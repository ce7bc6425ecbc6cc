#pragma once

#include <cstdint>

namespace orvella {

// The flags word carried with every navigation, also through page requests.
inline constexpr uint32_t NAV_FROM_HISTORY = 2;  // replayed from the history: add no entry
inline constexpr uint32_t NAV_POSTED = 8;        // the request carried post data
inline constexpr uint32_t NAV_LOCAL = 32;        // served from the store: a Palm page

}  // namespace orvella
