#include "decode/palm_bitmap.h"

namespace orvella {

bool ConvertPalmBitmap(std::span<const uint8_t>, ByteBuffer& out, int, int) {
    out.Release();
    return false;
}

}  // namespace orvella
