#pragma once

#include <cstdint>

namespace orvella {

// The code of the last failure of a platform call on the calling thread,
// kept per thread as the handheld's platform kept it. Calls that fail set it;
// calls that succeed leave it alone unless they say otherwise.
uint32_t GetLastError();
void SetLastError(uint32_t code);

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_BUSY = 170;
inline constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr uint32_t ERROR_CONTROL_ID_NOT_FOUND = 1421;
inline constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

}  // namespace orvella
