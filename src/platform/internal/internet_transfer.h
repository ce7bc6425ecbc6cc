#pragma once

// One HTTP exchange of the Internet client on a libcurl easy handle, driven
// by the thread that waits for it. Private to internet.cpp.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::internet {

// What goes on the wire.
struct RequestPlan {
    std::string method = "GET";
    std::string url;  // absolute http or https URL, ASCII
    bool http10 = false;
    std::vector<std::string> headerLines;  // "Name: value", without CR LF
    bool hasBody = false;
    std::vector<uint8_t> body;
    std::string userAgent;  // none when empty
    std::string user;
    std::string password;
    // Sent only to an address of the public Internet: the request (and each
    // redirect) is dropped before it goes out when the address connected is
    // private or loopback (IsPrivateNetworkAddress). The address is the one
    // actually connected, so a name that resolves differently from one
    // lookup to the next does not get round it. Through a proxy the check
    // is the proxy's to make.
    bool publicAddressesOnly = false;
};

// Receives the status notices (INTERNET_STATUS_*) on the waiting thread.
using StatusSink = std::function<void(uint32_t status, const void* info, uint32_t infoLength)>;

// The answer's body waits in a buffer of at most about kBodyBufferLimit
// bytes; past it the transfer is paused until the reader drains it.
inline constexpr size_t kBodyBufferLimit = 64 * 1024;
inline constexpr int kMaxRedirects = 10;

// The last error code for a failed curl transfer; `verifyResult` is
// CURLINFO_SSL_VERIFYRESULT.
uint32_t ErrorForTransfer(CURLcode code, long verifyResult);

// False, with ERROR_FILE_NOT_FOUND set by the caller, when `location`
// cannot be resolved against `base` or leads elsewhere than to http or https.
bool ResolveRedirect(const std::string& base, std::string_view location, std::string& next);

// The proxy libcurl would take from the environment for `url`
// (http_proxy for http; https_proxy or HTTPS_PROXY for https; then
// all_proxy or ALL_PROXY), or empty when there is none or no_proxy (or
// NO_PROXY) exempts the URL's host: "*", or an entry that is the host or a
// domain it lies in.
std::string EnvironmentProxy(const std::string& url);

// Percent-encodes the bytes of a URL that may not appear in one as they are
// (spaces, controls, bytes above 0x7F); the rest is kept.
std::string EncodeUrlBytes(std::string_view url);

class Transfer {
  public:
    // `rootClosed` outlives the transfer; when it turns true every waiting
    // call fails with ERROR_INTERNET_OPERATION_CANCELLED.
    explicit Transfer(const std::atomic<bool>& rootClosed);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    bool Valid() const { return multi_ != nullptr && easy_ != nullptr; }

    // Any thread: makes the waiting call, if any, look at the closed flags.
    void Wake();
    // Any thread: this exchange is over for good.
    void Cancel();

    // Keep a copy of the body (for the URL cache) while it is no longer
    // than `limit` bytes.
    void KeepCopy(size_t limit) { copyLimit_ = limit; }

    // Sends the request, follows redirects, and waits for the header of the
    // final answer. False with the last error set.
    bool Exchange(RequestPlan plan, const StatusSink& notify);

    // Up to out.size() bytes of the body, waiting for at least one; true
    // with 0 at its end. False with the last error set.
    bool Read(std::span<uint8_t> out, uint32_t& got);

    long Status() const { return status_; }
    bool Redirected() const { return redirected_; }
    const std::string& FinalUrl() const { return plan_.url; }
    // The whole body once Read has reached the end of a complete answer,
    // when it was kept and fit; nothing otherwise, and after the first take.
    std::optional<std::vector<uint8_t>> TakeCopy();

  private:
    bool Begin(const StatusSink& notify);
    bool Drive(const std::function<bool()>& ready, const StatusSink& notify);
    bool Cancelled() const;
    bool Fail(uint32_t error);
    size_t Unread() const { return buffer_.size() - readAt_; }

    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnDebug(CURL*, curl_infotype type, char*, size_t size, void* self);
    static int OnConnected(void* self, char* primaryIp, char* localIp, int primaryPort,
                           int localPort);

    const std::atomic<bool>& rootClosed_;
    std::atomic<bool> cancelled_{false};
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool attached_ = false;

    RequestPlan plan_;
    bool redirected_ = false;
    bool answered_ = false;  // Exchange() succeeded
    uint32_t failure_ = 0;   // why the last Exchange() failed

    // State of the current request; Begin() resets it.
    bool requestOut_ = false;  // header and body sent
    bool receivingReported_ = false;
    bool headerOut_ = false;
    size_t bodyBytesOut_ = 0;
    bool headerDone_ = false;  // the header of a final (not 1xx) answer is in
    std::string location_;
    long status_ = 0;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    bool refusedAddress_ = false;  // a public-only request met a private address

    // buffer_[readAt_..] is the unread body.
    std::vector<uint8_t> buffer_;
    size_t readAt_ = 0;
    bool paused_ = false;

    size_t copyLimit_ = 0;
    bool copyOverflowed_ = false;
    std::vector<uint8_t> copy_;
};

}  // namespace orvella::internet
