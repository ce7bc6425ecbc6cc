#pragma once

// What one instance of the program sends another over the running
// instance's socket (single_instance.cpp). Private to the platform.

#include <cstdint>

namespace orvella {

// One request per connection: a message to post to the main window, or the
// request to come forward. Both ends are processes of one machine and one
// build, so the fields are in the machine's own order. The answer is one
// uint32_t: ERROR_SUCCESS, or the last error code that says why the record
// was refused.
enum class InstanceRecordKind : uint32_t { PostMessage = 1, BringForward = 2 };

inline constexpr uint32_t kInstanceRecordMagic = 0x4F525649;  // "ORVI"

struct InstanceRecord {
    uint32_t magic = kInstanceRecordMagic;
    uint32_t kind = 0;
    uint32_t message = 0;
    uint32_t reserved = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};
static_assert(sizeof(InstanceRecord) == 32);

}  // namespace orvella
