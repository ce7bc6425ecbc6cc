/*
 * Keeps one error code per thread, so threads never overwrite each other's.
 */
#include "platform/last_error.h"

namespace orvella {
namespace {

thread_local uint32_t lastError = ERROR_SUCCESS;

}  // namespace

uint32_t GetLastError() {
    return lastError;
}

void SetLastError(uint32_t code) {
    lastError = code;
}

}  // namespace orvella
