// One HTTP exchange on a libcurl easy handle, in a multi handle of its own so
// that the waiting thread drives it with curl_multi_poll and another thread
// can interrupt the wait with curl_multi_wakeup.
#include "platform/internal/internet_transfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/ascii.h"
#include "base/text_conversion.h"
#include "platform/internal/curl_url_handle.h"
#include "platform/internet.h"
#include "platform/last_error.h"
#include "platform/network_address.h"

namespace orvella::internet {
namespace {

// Time-outs of the platform; the program sets none of its own.
constexpr long kConnectTimeoutSeconds = 30;
// A stalled answer ends here: fewer than 1 byte per second for 60 seconds in a row stops the
// transfer with curl's time-out, which ErrorForTransfer reports as ERROR_INTERNET_TIMEOUT.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
// An upper bound only: curl shortens it to its own next timer, and
// curl_multi_wakeup ends it at once.
constexpr int kPollMilliseconds = 1000;

// OpenSSL's X509_V_ERR_* codes as CURLINFO_SSL_VERIFYRESULT gives them.
constexpr long kVerifyOk = 0;
constexpr long kVerifyUnspecified = 1;
constexpr long kVerifyNotYetValid = 9;
constexpr long kVerifyExpired = 10;
constexpr long kVerifyHostMismatch = 62;

}  // namespace

// How a failed transfer is reported:
//
//   curl result                                   last error
//   --------------------------------------------  -----------------------------------
//   COULDNT_RESOLVE_HOST, COULDNT_RESOLVE_PROXY   ERROR_INTERNET_NAME_NOT_RESOLVED
//   COULDNT_CONNECT, PROXY                        ERROR_INTERNET_CANNOT_CONNECT
//   OPERATION_TIMEDOUT (connect, low speed)       ERROR_INTERNET_TIMEOUT
//   PEER_FAILED_VERIFICATION, by verify result:
//     host name does not match                    ERROR_INTERNET_SEC_CERT_CN_INVALID
//     expired or not yet valid                    ERROR_INTERNET_SEC_CERT_DATE_INVALID
//     any other (untrusted chain, ...)            ERROR_INTERNET_SEC_INVALID_CERT
//   other SSL_* and USE_SSL_FAILED                ERROR_INTERNET_SECURITY_CHANNEL_ERROR
//   GOT_NOTHING, RECV_ERROR, SEND_ERROR,          ERROR_FILE_NOT_FOUND: the server was
//   PARTIAL_FILE, WEIRD_SERVER_REPLY,               reached but gave no usable answer
//   HTTP2, HTTP2_STREAM, BAD_CONTENT_ENCODING,
//   UNSUPPORTED_PROTOCOL (an HTTP/0.9 answer)
//   URL_MALFORMAT                                 ERROR_INTERNET_INVALID_URL
//   OUT_OF_MEMORY                                 ERROR_NOT_ENOUGH_MEMORY
//   anything else                                 ERROR_INTERNET_CONNECTION_ABORTED
//
// Redirects that cannot be followed (more than kMaxRedirects, or to another
// scheme than http or https) are ERROR_FILE_NOT_FOUND too; closing the root
// handle is ERROR_INTERNET_OPERATION_CANCELLED; a public-only request that
// met a private address is ERROR_INTERNET_CANNOT_CONNECT.
uint32_t ErrorForTransfer(CURLcode code, long verifyResult) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_PEER_FAILED_VERIFICATION:
            // curl checks the host name itself once OpenSSL has accepted the
            // chain, and then reports "unspecified" as the verify result.
            if (verifyResult == kVerifyOk || verifyResult == kVerifyUnspecified ||
                verifyResult == kVerifyHostMismatch) {
                return ERROR_INTERNET_SEC_CERT_CN_INVALID;
            }
            if (verifyResult == kVerifyExpired || verifyResult == kVerifyNotYetValid) {
                return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
            }
            return ERROR_INTERNET_SEC_INVALID_CERT;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_FILE_NOT_FOUND;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_OUT_OF_MEMORY:
            return ERROR_NOT_ENOUGH_MEMORY;
        // Any result not listed above lands here. This includes CURLE_WRITE_ERROR, which curl
        // reports when OnWrite returns 0 after an allocation failure.
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Walks the bytes once and never decodes anything, so '%' and the escapes already in the URL pass
// through unchanged. For example, "a b" becomes "a%20b" and the byte 0xC3 becomes "%C3", with
// upper-case hex digits.
std::string EncodeUrlBytes(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(url.size());
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// An empty result means no proxy: the URL does not parse, no variable is set, or no_proxy exempts
// the host. Any scheme other than https looks only at lower-case http_proxy before falling back to
// all_proxy.
std::string EnvironmentProxy(const std::string& url) {
    UrlHandle parsed;
    std::string scheme;
    std::string host;
    if (!parsed.SetUrl(url) || !parsed.Get(CURLUPART_SCHEME, scheme) ||
        !parsed.Get(CURLUPART_HOST, host)) {
        return {};
    }
    // Returns the first variable in the list that is set and not empty; a variable set to ""
    // counts as unset.
    const auto variable = [](std::initializer_list<const char*> names) -> std::string {
        for (const char* name : names) {
            if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
                return value;
            }
        }
        return {};
    };
    std::string proxy = EqualsIgnoringCase(scheme, "https")
                            ? variable({"https_proxy", "HTTPS_PROXY"})
                            : variable({"http_proxy"});
    if (proxy.empty()) {
        proxy = variable({"all_proxy", "ALL_PROXY"});
    }
    if (proxy.empty()) {
        return {};
    }
    // An IPv6 literal such as "[::1]" loses its brackets, so it can match a no_proxy entry written
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string exempt = variable({"no_proxy", "NO_PROXY"});
    size_t start = 0;
    // Visits every comma-separated entry, including the last one after the final comma. `comma`
    // turns npos into the string's end. An empty no_proxy yields one empty entry, which matches
    // nothing.
    while (start <= exempt.size()) {
        const size_t comma = std::min(exempt.find(',', start), exempt.size());
        std::string_view entry =
            TrimAsciiSpace(std::string_view(exempt).substr(start, comma - start));
        start = comma + 1;
        if (entry == "*") {
            return {};
        }
        // A leading dot is dropped, so ".example.com" and "example.com" exempt the same hosts.
        if (entry.starts_with('.')) {
            entry.remove_prefix(1);
        }
        // Matches the host itself, or any host ending in "." followed by the entry. Host
        // "api.example.com" (15 bytes) with entry "example.com" (11 bytes) checks host[3], which
        // is '.', so it matches. "badexample.com" checks host[2], which is 'd', so it does not.
        if (!entry.empty() &&
            (EqualsIgnoringCase(host, entry) ||
             (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
              EqualsIgnoringCase(std::string_view(host).substr(host.size() - entry.size()),
                                 entry)))) {
            return {};
        }
    }
    return proxy;
}

// The second SetUrl on the same handle resolves `location` against `base`, so relative paths work.
// The location is trimmed and percent-encoded before that. Only http and https results are
// accepted, and `next` receives the full absolute URL.
bool ResolveRedirect(const std::string& base, std::string_view location, std::string& next) {
    UrlHandle url;
    std::string scheme;
    if (!url.SetUrl(base) || !url.SetUrl(EncodeUrlBytes(TrimAsciiSpace(location))) ||
        !url.Get(CURLUPART_SCHEME, scheme)) {
        return false;
    }
    return (EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https")) &&
           url.Get(CURLUPART_URL, next);
}

// Either init may return null. The object is still built, and Begin reports
// ERROR_NOT_ENOUGH_MEMORY through Valid().
Transfer::Transfer(const std::atomic<bool>& rootClosed)
    : rootClosed_(rootClosed), multi_(curl_multi_init()), easy_(curl_easy_init()) {}

// The easy handle leaves the multi handle before either is cleaned up. The header list is freed
// last, because the easy handle refers to it until its cleanup.
Transfer::~Transfer() {
    if (attached_) {
        curl_multi_remove_handle(multi_, easy_);
    }
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
}

void Transfer::Wake() {
    curl_multi_wakeup(multi_);
}

// The flag is set before waking, so the woken Drive loop sees it. It is never cleared, so every
// later Exchange or Read on this transfer fails as cancelled.
void Transfer::Cancel() {
    cancelled_ = true;
    Wake();
}

bool Transfer::Cancelled() const {
    return cancelled_.load() || rootClosed_.load();
}

// Returning false lets every caller end with a single `return Fail(...)`.
bool Transfer::Fail(uint32_t error) {
    SetLastError(error);
    return false;
}

// Each pass of the loop is one hop: Begin, then Drive until the final header is in or the transfer
// has ended. The `fail` lambda records the error in failure_, so a later Read reports the same
// code.
bool Transfer::Exchange(RequestPlan plan, const StatusSink& notify) {
    plan_ = std::move(plan);
    redirected_ = false;
    answered_ = false;
    failure_ = 0;
    const auto fail = [this](uint32_t error) {
        failure_ = error;
        return Fail(error);
    };
    // `redirects` counts hops already followed. Redirects 0 to 9 are followed, so an eleventh
    // redirect answer fails with ERROR_FILE_NOT_FOUND.
    for (int redirects = 0;; ++redirects) {
        if (!Begin(notify)) {
            return fail(GetLastError());
        }
        if (!Drive([this] { return headerDone_ || done_; }, notify)) {
            return fail(GetLastError());
        }
        // A failure after the header is the body's: Read() reports it once
        // the bytes before it are given.
        if (done_ && result_ != CURLE_OK && !headerDone_) {
            // A refused private address is checked first. The prerequisite callback's abort only
            // gives curl's generic result, which would otherwise map to CONNECTION_ABORTED.
            if (refusedAddress_) {
                return fail(ERROR_INTERNET_CANNOT_CONNECT);
            }
            long verifyResult = kVerifyOk;
            curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            return fail(ErrorForTransfer(result_, verifyResult));
        }
        // Only these five codes are followed. Any other status, or a redirect without a Location
        // line, is returned to the caller as the answer.
        const bool redirect =
            status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
        if (!redirect || location_.empty()) {
            answered_ = true;
            return true;
        }
        std::string next;
        if (redirects == kMaxRedirects || !ResolveRedirect(plan_.url, location_, next)) {
            return fail(ERROR_FILE_NOT_FOUND);
        }
        // The length passed is that of the URL text, not counting its terminator.
        notify(INTERNET_STATUS_REDIRECT, next.c_str(), static_cast<uint32_t>(next.size()));
        // The sink may have cancelled this exchange or closed the root while it ran.
        if (Cancelled()) {
            return fail(ERROR_INTERNET_OPERATION_CANCELLED);
        }
        // Browsers turn a POST answered with 301, 302 or 303 into a GET
        // (and anything but HEAD for 303); 307 and 308 keep the request.
        if ((status_ != 307 && status_ != 308) &&
            (plan_.method == "POST" || (status_ == 303 && plan_.method != "HEAD"))) {
            plan_.method = "GET";
            plan_.hasBody = false;
            plan_.body.clear();
            std::erase_if(plan_.headerLines, [](const std::string& line) {
                return StartsWithIgnoringCase(line, "content-type:") ||
                       StartsWithIgnoringCase(line, "content-length:");
            });
        }
        // The caller's credentials are meant for the server it named, not
        // for wherever that server sends it.
        UrlHandle from;
        UrlHandle to;
        std::string fromOrigin[3];
        std::string toOrigin[3];
        const CURLUPart parts[3] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
        bool sameOrigin = from.SetUrl(plan_.url) && to.SetUrl(next);
        for (int i = 0; sameOrigin && i < 3; ++i) {
            from.Get(parts[i], fromOrigin[i]);
            to.Get(parts[i], toOrigin[i]);
            sameOrigin = EqualsIgnoringCase(fromOrigin[i], toOrigin[i]);
        }
        if (!sameOrigin) {
            std::erase_if(plan_.headerLines, [](const std::string& line) {
                return StartsWithIgnoringCase(line, "authorization:") ||
                       StartsWithIgnoringCase(line, "cookie:");
            });
            plan_.user.clear();
            plan_.password.clear();
        }
        // The next hop starts from the resolved URL, which FinalUrl() then reports.
        plan_.url = std::move(next);
        redirected_ = true;
    }
}

// Prepares one hop. A handle still attached from the previous hop is removed, because adding it to
// the multi handle again is what starts the new request.
bool Transfer::Begin(const StatusSink& notify) {
    if (!Valid()) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (attached_) {
        curl_multi_remove_handle(multi_, easy_);
        attached_ = false;
    }
    // Clears every option of the previous hop. The per-request state below is reset too, so no
    // status, Location or body bytes carry over to the next hop.
    curl_easy_reset(easy_);
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    requestOut_ = false;
    receivingReported_ = false;
    headerOut_ = false;
    bodyBytesOut_ = 0;
    headerDone_ = false;
    location_.clear();
    status_ = 0;
    done_ = false;
    result_ = CURLE_OK;
    refusedAddress_ = false;
    buffer_.clear();
    readAt_ = 0;
    paused_ = false;
    copyOverflowed_ = false;
    copy_.clear();

    // The caller's lines replace curl's own of the same name (Accept,
    // Content-Type); an empty "Expect:" keeps curl from waiting for a
    // "100 Continue" before sending a body.
    bool listed = true;
    // On failure curl_slist_append returns null and leaves the list as it was. Keeping the old
    // pointer means the destructor still frees it, while `listed` remembers the failure.
    const auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers_, line.c_str());
        listed = listed && grown != nullptr;
        headers_ = grown != nullptr ? grown : headers_;
    };
    for (const std::string& line : plan_.headerLines) {
        append(line);
    }
    append("Expect:");
    if (!listed) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }

    // Only the first failing setopt code is kept, and it is checked once after all options are
    // set.
    CURLcode set = CURLE_OK;
    const auto option = [&](CURLoption name, auto value) {
        const CURLcode code = curl_easy_setopt(easy_, name, value);
        set = set != CURLE_OK ? set : code;
    };
    option(CURLOPT_URL, plan_.url.c_str());
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by Exchange, so each hop gets its method rewrite, credential
    // stripping and address check.
    option(CURLOPT_FOLLOWLOCATION, 0L);
    option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    option(CURLOPT_HTTP_VERSION,
           plan_.http10 ? long{CURL_HTTP_VERSION_1_0} : long{CURL_HTTP_VERSION_1_1});
    option(CURLOPT_HTTPHEADER, headers_);
    if (!plan_.userAgent.empty()) {
        option(CURLOPT_USERAGENT, plan_.userAgent.c_str());
    }
    if (!plan_.user.empty()) {
        option(CURLOPT_USERNAME, plan_.user.c_str());
        option(CURLOPT_PASSWORD, plan_.password.c_str());
    }
    // POST needs no method option: setting POSTFIELDS makes curl send a POST. Any other method is
    // sent as a custom request verb.
    if (plan_.method == "GET") {
        option(CURLOPT_HTTPGET, 1L);
    } else if (plan_.method == "HEAD") {
        option(CURLOPT_NOBODY, 1L);
    } else if (plan_.method != "POST") {
        option(CURLOPT_CUSTOMREQUEST, plan_.method.c_str());
    }
    // curl keeps only the pointer given for POSTFIELDS, so plan_.body must stay unchanged while
    // the hop runs. An empty body is given as "" with size 0.
    if (plan_.hasBody || plan_.method == "POST") {
        option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan_.body.size()));
        option(CURLOPT_POSTFIELDS,
               plan_.body.empty() ? "" : reinterpret_cast<const char*>(plan_.body.data()));
    }
    option(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    option(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    option(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // Certificates are checked whatever the caller's flags say.
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    // A non-empty ORVELLA_CA_BUNDLE replaces the CA file. Clearing CAPATH leaves that bundle as
    // the only source of trusted roots.
    if (const char* bundle = std::getenv("ORVELLA_CA_BUNDLE"); bundle != nullptr && *bundle) {
        option(CURLOPT_CAINFO, bundle);
        option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (plan_.publicAddressesOnly) {
        // The proxy is chosen here rather than by curl, so that it is known
        // whether the address connected is the server's (checked) or the
        // proxy's (the proxy then decides what it fetches).
        const std::string proxy = EnvironmentProxy(plan_.url);
        // An empty proxy string makes curl use no proxy at all, and the empty NOPROXY means curl's
        // own environment lookup adds nothing. The address check is installed only for a direct
        // connection.
        option(CURLOPT_PROXY, proxy.c_str());
        option(CURLOPT_NOPROXY, "");
        if (proxy.empty()) {
            // curl calls this once a connection is made and before the request is sent, with the
            // address actually connected.
            option(CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
            option(CURLOPT_PREREQDATA, static_cast<void*>(this));
        }
    }
    option(CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    option(CURLOPT_WRITEDATA, static_cast<void*>(this));
    option(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    option(CURLOPT_HEADERDATA, static_cast<void*>(this));
    // The debug channel is how curl tells when the request has gone out.
    option(CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    option(CURLOPT_DEBUGDATA, static_cast<void*>(this));
    // Verbose mode is what makes curl call OnDebug at all.
    option(CURLOPT_VERBOSE, 1L);
    if (set != CURLE_OK) {
        return Fail(ErrorForTransfer(set, kVerifyOk));
    }

    notify(INTERNET_STATUS_SENDING_REQUEST, nullptr, 0);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    attached_ = true;
    return true;
}

// Each pass checks for cancellation, lets curl work, and records this handle's completion. It
// tests `ready` after curl_multi_perform, so the callbacks run during it already count. It then
// sleeps in poll for at most kPollMilliseconds, which Wake() cuts short.
bool Transfer::Drive(const std::function<bool()>& ready, const StatusSink& notify) {
    for (;;) {
        if (Cancelled()) {
            return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        }
        int running = 0;
        CURLMcode code = curl_multi_perform(multi_, &running);
        int queued = 0;
        // Drains every queued message; only this handle's completion matters.
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                done_ = true;
                result_ = message->data.result;
            }
        }
        // requestOut_ is set by OnDebug or OnHeader during perform. The notice goes out once per
        // hop, since Begin resets receivingReported_.
        if (requestOut_ && !receivingReported_) {
            receivingReported_ = true;
            notify(INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0);
        }
        if (code != CURLM_OK) {
            return Fail(code == CURLM_OUT_OF_MEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                                    : ERROR_INTERNET_CONNECTION_ABORTED);
        }
        if (ready() || done_) {
            return true;
        }
        code = curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
        if (code != CURLM_OK) {
            return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
        }
    }
}

// `got` is 0 on every failing path. Before a successful Exchange, Read fails with that exchange's
// error, or with ERROR_INTERNET_INCORRECT_HANDLE_TYPE if none was tried. An empty `out` returns
// true with 0 without waiting.
bool Transfer::Read(std::span<uint8_t> out, uint32_t& got) {
    got = 0;
    if (Cancelled()) {
        return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    }
    if (!answered_) {
        return Fail(failure_ != 0 ? failure_ : ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    }
    for (;;) {
        if (out.empty()) {
            return true;
        }
        // Returns as soon as any bytes are copied, without waiting to fill `out`. With 100 bytes
        // asked for and 30 unread, `got` is 30.
        if (Unread() > 0) {
            const size_t n = std::min(out.size(), Unread());
            std::memcpy(out.data(), buffer_.data() + readAt_, n);
            readAt_ += n;
            got = static_cast<uint32_t>(n);
            if (readAt_ == buffer_.size()) {
                buffer_.clear();
                readAt_ = 0;
            }
            if (paused_ && Unread() < kBodyBufferLimit) {
                paused_ = false;
                // May hand over the held-back data at once, through OnWrite.
                curl_easy_pause(easy_, CURLPAUSE_CONT);
            }
            return true;
        }
        // With nothing buffered and the transfer ended, a success means the end of the body (true,
        // 0). A failure is reported only now, after every byte before it was handed out.
        if (done_) {
            if (result_ == CURLE_OK) {
                return true;
            }
            long verifyResult = kVerifyOk;
            curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            return Fail(ErrorForTransfer(result_, verifyResult));
        }
        // Drive gets a sink that does nothing, so no status notices are sent while reading. It
        // waits until a byte arrives or the transfer ends.
        if (!Drive([this] { return Unread() > 0; }, [](uint32_t, const void*, uint32_t) {})) {
            return false;
        }
    }
}

// copyOverflowed_ doubles as the taken mark, so a second call returns nothing.
std::optional<std::vector<uint8_t>> Transfer::TakeCopy() {
    if (!done_ || result_ != CURLE_OK || Unread() > 0 || copyLimit_ == 0 || copyOverflowed_) {
        return std::nullopt;
    }
    copyOverflowed_ = true;  // taken
    return std::move(copy_);
}

// The limit is checked before appending, so one chunk can push past it. For example, 60 KiB unread
// plus a 16 KiB chunk leaves 76 KiB. A paused chunk stays with curl and is delivered again after
// CURLPAUSE_CONT.
size_t Transfer::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (transfer.Unread() >= kBodyBufferLimit) {
        transfer.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        // Compacting first keeps the buffer near the limit however long
        // the body.
        if (transfer.readAt_ > 0) {
            transfer.buffer_.erase(transfer.buffer_.begin(),
                                   transfer.buffer_.begin() + static_cast<long>(transfer.readAt_));
            transfer.readAt_ = 0;
        }
        transfer.buffer_.insert(transfer.buffer_.end(), data, data + n);
        if (transfer.copyLimit_ > 0 && !transfer.copyOverflowed_) {
            // With a limit of 100 and 60 bytes kept, a 50-byte chunk makes 110, so the copy is
            // dropped and its memory released.
            if (transfer.copy_.size() + n > transfer.copyLimit_) {
                transfer.copyOverflowed_ = true;
                std::vector<uint8_t>().swap(transfer.copy_);
            } else {
                transfer.copy_.insert(transfer.copy_.end(), data, data + n);
            }
        }
    } catch (const std::bad_alloc&) {
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    // Body data means a final header was passed. This lets Exchange's Drive return even if
    // OnHeader did not mark it.
    transfer.headerDone_ = true;
    return n;
}

// Called once per header line, including the status line and the blank line that ends each block.
size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t n = size * count;
    const std::string_view line(data, n);
    try {
        if (line.starts_with("HTTP/")) {
            // Each answer (1xx ones too) begins a new header.
            transfer.location_.clear();
        } else if (StartsWithIgnoringCase(line, "location:")) {
            // Skips the 9 characters of "location:". The value kept is the trimmed text after it.
            transfer.location_ = TrimAsciiSpace(line.substr(9));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The blank line ends a header block. Only a status of 200 or more marks the final answer, so
    // a 100 Continue block is passed over. Any answer also shows that the request went out.
    if (TrimAsciiSpace(line).empty()) {
        long status = 0;
        curl_easy_getinfo(transfer.easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) {
            transfer.status_ = status;
            transfer.headerDone_ = true;
            transfer.requestOut_ = true;
        }
    }
    return n;
}

// A null address, or a private or loopback one, aborts the hop before anything is sent. The flag
// lets Exchange report ERROR_INTERNET_CANNOT_CONNECT instead of curl's abort code.
int Transfer::OnConnected(void* self, char* primaryIp, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (primaryIp == nullptr || IsPrivateNetworkAddress(primaryIp)) {
        transfer.refusedAddress_ = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// The request counts as out once its header is sent and the data bytes sent reach the body size.
// Without a body, the size is 0, so the header alone is enough.
int Transfer::OnDebug(CURL*, curl_infotype type, char*, size_t size, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (type == CURLINFO_HEADER_OUT) {
        transfer.headerOut_ = true;
    } else if (type == CURLINFO_DATA_OUT) {
        transfer.bodyBytesOut_ += size;
    }
    const size_t bodySize = transfer.plan_.hasBody ? transfer.plan_.body.size() : 0;
    if (transfer.headerOut_ && transfer.bodyBytesOut_ >= bodySize) {
        transfer.requestOut_ = true;
    }
    return 0;
}

}  // namespace orvella::internet
