#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/text_conversion.h"
#include "net/worker_thread.h"
#include "platform/internet.h"

namespace orvella {

class NetOwner;
enum class NextStep;

inline constexpr int32_t REQUEST_PAGE = 0;
inline constexpr int32_t REQUEST_IMAGE = 1;

// One web request, carried out on a thread of its own: a page (GET from the
// URL cache or the web, or POST of form data) handed to the owner as a
// document, or an inline image handed to it as a file. Made on the main
// thread with new, started once, and deleted on its own thread when done.
//
//   auto* request = new CNetThread(REQUEST_PAGE, url, postData, 0, flags);
//   request->Start();
class CNetThread : public WorkerThread {
  public:
    // `url` and `postData` may be null (empty). The placeholders are
    // replaced here, on the calling thread, with the values of that moment.
    CNetThread(int32_t kind, const char16_t* url, const char16_t* postData, uint32_t imageCookie,
               uint32_t navFlags);
    ~CNetThread() override;

    // Opens the Internet handle all requests share and makes `owner` the
    // receiver of their results. False when the handle cannot be opened or
    // a status callback was installed before.
    static bool Init(NetOwner* owner);

    // Ends every running request: closes the shared handle, which makes
    // their waiting calls fail at once, handles the calling thread's
    // messages until the last request has left its exchange (their calls
    // into the owner are messages to this thread), and opens a new handle.
    static void CancelAll();

    // Installed on the shared handle: status texts of page requests, and
    // the new URL of a redirected request.
    static void StatusCallback(HINTERNET handle, uintptr_t context, uint32_t status,
                               const void* info, uint32_t infoLength);

    WideString url;
    int32_t kind = REQUEST_PAGE;
    WideString postData;
    uint32_t imageCookie = 0;
    uint32_t navFlags = 0;

  protected:
    void Run() override;

  private:
    // One exchange: what Run holds until its end.
    struct Exchange;

    NextStep Get(Exchange& exchange);
    NextStep Post(Exchange& exchange);
    NextStep ReadBody(Exchange& exchange);
    void HandOff(Exchange& exchange);
    void HandOffImage(Exchange& exchange, std::span<const uint8_t> image);
    void ShowStatus(WideStringView text) const;
    // The request's handle is no longer the shared one: CancelAll closed it.
    bool Cancelled() const;

    HINTERNET internet_ = nullptr;
};

// The largest answer kept: a bigger page or image is cut there and shown
// with "Net Error".
inline constexpr uint32_t kMaxAnswerBytes = 16u << 20;

}  // namespace orvella
