#pragma once

#include <cstdint>
#include <span>

#include "base/text_conversion.h"

namespace orvella {

// What a network request needs of the window that shows its results: the
// main window object answers these. Every operation is called on the
// request's own thread and returns only when the main thread has carried it
// out (each sends window messages), so texts and bytes passed need to live
// for the call only.
class NetOwner {
  public:
    virtual ~NetOwner() = default;

    // `bytes` is the document without its end; a zero byte follows it in
    // memory, so a reader that stops at the first zero stays inside.
    virtual bool LoadDocument(WideStringView url, std::span<const uint8_t> bytes,
                              uint32_t navFlags) = 0;
    virtual void SetStatusText(WideStringView text) = 0;
    // n > 0: the received-bytes total grows by n; 0 resets it.
    virtual void CountReceivedBytes(int32_t n) = 0;
    virtual void EnableCommand(uint32_t commandId, int32_t on) = 0;
    // Decodes the image file for the view (ShowNetworkImage in
    // net/decoded_image.h, with the owner's view and page kind); an empty
    // path tells the view that the image failed.
    virtual void ShowNetworkImage(WideStringView path, uint32_t cookie) = 0;
    // Called on the request's thread once it has left the count of running
    // requests: wakes the main thread should it wait in CancelAll for that
    // count, by posting it a message. Must not wait for the main thread.
    virtual void RequestEnded() = 0;
};

}  // namespace orvella
