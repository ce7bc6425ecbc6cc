#pragma once

// Platform calls report failures through their result and the last error,
// never by throwing; for the platform's own sources only.

#include <cstdint>
#include <new>
#include <system_error>

#include "platform/last_error.h"

namespace orvella {

// Runs `body` and returns its result, or `failure` when the standard
// library throws: no memory (ERROR_NOT_ENOUGH_MEMORY), or a system error
// such as a lock or file it could not have (`systemError`).
template <typename Result, typename Body>
Result Guarded(Result failure, uint32_t systemError, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::system_error&) {
        SetLastError(systemError);
    }
    return failure;
}

}  // namespace orvella
