// The Internet client's handles: roots, connections and requests, resolved
// through one registry of opaque ids. The network work of a request is in
// internet_transfer.cpp.
#include "platform/internet.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/ascii.h"
#include "platform/internal/guarded_call.h"
#include "platform/internal/handle_table.h"
#include "platform/internal/internet_transfer.h"
#include "platform/last_error.h"
#include "platform/url_cache.h"

namespace orvella {
namespace {

// Answers longer than this are read but not kept in the URL cache, so that a
// request's memory stays bounded whatever the server sends.
constexpr size_t kMaxCachedBody = 4 * 1024 * 1024;

// Shared by the root's handle and by every connection and request made from it. Transfers read
// closed without the mutex, while the callback and the set of live transfers change only under it.
struct Root {
    std::string userAgent;
    std::atomic<bool> closed{false};
    std::mutex mutex;  // guards the two below
    InternetStatusCallback callback = nullptr;
    // Raw pointers to the transfers of live requests, so that closing the root can wake each one;
    // Request's constructor and destructor add and remove its entry.
    std::unordered_set<internet::Transfer*> live;
};

// Holds only what HttpOpenRequest copies into each request, and keeps the root alive; nothing is
// sent on its behalf.
struct Connection {
    std::shared_ptr<Root> root;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    uint32_t flags = 0;
};

struct Request {
    // root is declared before transfer, so it is already set when the transfer is given the root's
    // closed flag. The callback is copied at creation, so a later InternetSetStatusCallback does
    // not reach requests already made.
    Request(std::shared_ptr<Root> owner, uintptr_t requestContext)
        : root(std::move(owner)), transfer(root->closed), context(requestContext) {
        std::lock_guard lock(root->mutex);
        callback = root->callback;
        root->live.insert(&transfer);
    }
    // Leaves the root's set before the transfer goes, so that closing the
    // root never wakes a transfer that no longer exists.
    ~Request() {
        std::lock_guard lock(root->mutex);
        root->live.erase(&transfer);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    std::shared_ptr<Root> root;
    internet::Transfer transfer;
    // Held across Exchange and Read, so a second waiting call on the same request waits here;
    // InternetCloseHandle does not take it, so it can still cancel a waiting call.
    std::mutex busy;  // one waiting call at a time
    uintptr_t context;
    InternetStatusCallback callback = nullptr;
    // The request's own handle, set once it is in the table, and passed to the status callback.
    HINTERNET self = nullptr;
    // Made by HttpOpenRequest: what HttpSendRequest completes and sends.
    bool httpRequest = false;
    internet::RequestPlan prepared;
    // Made by InternetOpenUrl: the URL its answer is cached under.
    WideString cacheUrl;
};

using Object =
    std::variant<std::shared_ptr<Root>, std::shared_ptr<Connection>, std::shared_ptr<Request>>;

// One table for every kind of handle, so InternetCloseHandle takes any handle and Resolve can tell
// a handle of the wrong kind.
HandleTable<HINTERNET, Object>& Handles() {
    static HandleTable<HINTERNET, Object> registry;
    return registry;
}

// The object of `handle` when it is of kind T; else null with the last error
// set.
template <typename T>
std::shared_ptr<T> Resolve(HINTERNET handle) {
    Object object;
    if (handle == nullptr || !Handles().Find(handle, object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The returned shared_ptr shares ownership, so the object outlives a close of its handle on
    // another thread while the caller still uses it.
    if (auto* found = std::get_if<std::shared_ptr<T>>(&object)) {
        return *found;
    }
    // A live handle of another kind, such as a connection passed where a request is wanted.
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
}

bool CurlReady() {
    static std::once_flag once;
    static bool ready = false;
    // libcurl must be set up once and not from two threads at a time, so call_once guards it; a
    // failure is remembered, and every later InternetOpen fails.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// Header text on the wire is in the ANSI code page, as the platform's
// narrow text is; lines are separated by CR LF (a lone LF is taken too).
std::vector<std::string> HeaderLines(const char16_t* headers, uint32_t length) {
    std::vector<std::string> lines;
    // A null pointer means no extra lines, and the length is not read.
    if (headers == nullptr) {
        return lines;
    }
    const WideStringView text = length == INTERNET_TEXT_ZERO_TERMINATED
                                    ? WideStringView(headers)
                                    : WideStringView(headers, length);
    const std::string narrow = WideToAnsi(text);
    size_t start = 0;
    while (start < narrow.size()) {
        // Splitting on LF and trimming trailing CR and spaces accepts both line ends: "A: 1\r\nB:
        // 2" gives "A: 1" and "B: 2". Blank lines are dropped.
        size_t end = narrow.find('\n', start);
        if (end == std::string::npos) {
            end = narrow.size();
        }
        std::string line = narrow.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

// The URL as curl takes it, when it is an http or https URL; else false
// with the last error set.
bool HttpUrl(WideStringView url, std::string& out) {
    out = internet::EncodeUrlBytes(WideToUtf8(url));
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    char* scheme = nullptr;
    const bool valid =
        curl_url_set(parsed, CURLUPART_URL, out.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    // scheme is read only when both calls succeeded; curl_free takes null, so it runs either way.
    const std::string name = valid ? scheme : std::string();
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (!valid) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return false;
    }
    if (!EqualsIgnoringCase(name, "http") && !EqualsIgnoringCase(name, "https")) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return false;
    }
    return true;
}

internet::StatusSink Notifier(const Request& request) {
    // The lambda holds a reference to the request, so it must not outlive it; both callers build
    // it for a single Exchange call while they hold a shared_ptr to the request.
    return [&request](uint32_t status, const void* info, uint32_t infoLength) {
        if (request.callback != nullptr) {
            request.callback(request.self, request.context, status, info, infoLength);
        }
    };
}

// Registers `request` and runs its exchange; the handle, or null (and no
// handle left behind) when the exchange fails.
HINTERNET OpenAndExchange(const std::shared_ptr<Request>& request, internet::RequestPlan plan) {
    // Checked before any handle exists, so a transfer that could not be set up is never visible.
    if (!request->transfer.Valid()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Added before the exchange, so the callback can report the handle and another thread can
    // close it, cancelling the wait, while Exchange runs.
    request->self = Handles().Add(request);
    bool sent = false;
    {
        std::lock_guard busy(request->busy);
        sent = request->transfer.Exchange(std::move(plan), Notifier(*request));
    }
    if (!sent) {
        // The exchange's error is saved around Remove, so the caller sees why the exchange failed
        // whatever Remove does to the last error.
        const uint32_t error = GetLastError();
        Object dropped;
        Handles().Remove(request->self, dropped);
        SetLastError(error);
        return nullptr;
    }
    return request->self;
}

}  // namespace

// Does nothing; its address serves as INTERNET_INVALID_STATUS_CALLBACK, apart from the null that
// means no callback.
void InternetInvalidStatusCallback(HINTERNET, uintptr_t, uint32_t, const void*, uint32_t) {}

HINTERNET InternetOpen(WideStringView agent, uint32_t, const char16_t*, const char16_t*, uint32_t) {
    return Guarded<HINTERNET>(nullptr, ERROR_INTERNET_CONNECTION_ABORTED, [&]() -> HINTERNET {
        if (!CurlReady()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto root = std::make_shared<Root>();
        root->userAgent = WideToAnsi(agent);
        return Handles().Add(std::move(root));
    });
}

InternetStatusCallback InternetSetStatusCallback(HINTERNET internet,
                                                 InternetStatusCallback callback) {
    std::shared_ptr<Root> root = Resolve<Root>(internet);
    // Only a root carries a callback. Any other handle gets the invalid marker rather than null,
    // since null would mean that no callback had been installed.
    if (root == nullptr) {
        return INTERNET_INVALID_STATUS_CALLBACK;
    }
    std::lock_guard lock(root->mutex);
    // Returns the previous callback. Requests already made keep the one they copied.
    return std::exchange(root->callback, callback);
}

bool InternetCloseHandle(HINTERNET handle) {
    Object object;
    // Removing the handle first makes it unusable to new calls before anything is woken or
    // cancelled, and a second close of the same handle fails.
    if (handle == nullptr || !Handles().Remove(handle, object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // closed is set before the wake, so a transfer woken here finds it set. The set is walked
    // under the mutex, so no request can leave it and destroy its transfer mid-walk. A connection
    // needs nothing beyond leaving the table.
    if (auto* root = std::get_if<std::shared_ptr<Root>>(&object)) {
        (*root)->closed = true;
        std::lock_guard lock((*root)->mutex);
        for (internet::Transfer* transfer : (*root)->live) {
            transfer->Wake();
        }
    } else if (auto* request = std::get_if<std::shared_ptr<Request>>(&object)) {
        // A call waiting on it holds it until it returns.
        (*request)->transfer.Cancel();
    }
    return true;
}

HINTERNET InternetOpenUrl(HINTERNET internet, WideStringView url, const char16_t* headers,
                          uint32_t headersLength, uint32_t flags, uintptr_t context) {
    return Guarded<HINTERNET>(nullptr, ERROR_INTERNET_CONNECTION_ABORTED, [&]() -> HINTERNET {
        std::shared_ptr<Root> root = Resolve<Root>(internet);
        if (root == nullptr) {
            return nullptr;
        }
        internet::RequestPlan plan;
        if (!HttpUrl(url, plan.url)) {
            return nullptr;
        }
        plan.headerLines = HeaderLines(headers, headersLength);
        plan.userAgent = root->userAgent;
        // Of the flags, only this one reaches the plan.
        plan.publicAddressesOnly = (flags & INTERNET_FLAG_PUBLIC_ONLY) != 0;
        auto request = std::make_shared<Request>(root, context);
        // A non-empty cacheUrl marks the answer as one to cache; requests from HttpOpenRequest
        // leave it empty.
        request->cacheUrl = WideString(url);
        // Only bodies up to kMaxCachedBody are kept for the cache.
        request->transfer.KeepCopy(kMaxCachedBody);
        return OpenAndExchange(request, std::move(plan));
    });
}

HINTERNET InternetConnect(HINTERNET internet, WideStringView host, uint16_t port,
                          const char16_t* user, const char16_t* password, uint32_t service,
                          uint32_t flags, uintptr_t) {
    return Guarded<HINTERNET>(nullptr, ERROR_INTERNET_CONNECTION_ABORTED, [&]() -> HINTERNET {
        std::shared_ptr<Root> root = Resolve<Root>(internet);
        if (root == nullptr) {
            return nullptr;
        }
        // Only the HTTP service with a host is taken. User and password are stored for later
        // requests, and a null one becomes empty.
        if (host.empty() || service != INTERNET_SERVICE_HTTP) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto connection = std::make_shared<Connection>();
        connection->root = root;
        connection->host = WideToUtf8(host);
        connection->port = port;
        connection->user = user != nullptr ? WideToUtf8(user) : std::string();
        connection->password = password != nullptr ? WideToUtf8(password) : std::string();
        connection->flags = flags;
        return Handles().Add(std::move(connection));
    });
}

HINTERNET HttpOpenRequest(HINTERNET connection, WideStringView verb, WideStringView objectName,
                          WideStringView version, const char16_t* referrer,
                          const char16_t* const* acceptTypes, uint32_t flags, uintptr_t context) {
    return Guarded<HINTERNET>(nullptr, ERROR_INTERNET_CONNECTION_ABORTED, [&]() -> HINTERNET {
        std::shared_ptr<Connection> owner = Resolve<Connection>(connection);
        if (owner == nullptr) {
            return nullptr;
        }
        // Either the request's flags or the connection's flags can ask for https.
        const bool secure = ((flags | owner->flags) & INTERNET_FLAG_SECURE) != 0;
        WideString url = secure ? u"https://" : u"http://";
        const WideString host = Utf8ToWide(owner->host);
        // An IPv6 address is written in brackets.
        const bool bracketed = host.find(u':') != WideString::npos && host.front() != u'[';
        if (bracketed) {
            url += u'[';
        }
        url += host;
        if (bracketed) {
            url += u']';
        }
        // Port 0 adds no port, leaving the scheme's default.
        if (owner->port != 0) {
            url += u':';
            url += Utf8ToWide(std::to_string(owner->port));
        }
        if (objectName.empty() || objectName.front() != u'/') {
            url += u'/';
        }
        url += objectName;

        internet::RequestPlan plan;
        if (!HttpUrl(url, plan.url)) {
            return nullptr;
        }
        // An empty verb means GET. Only the exact text "HTTP/1.0" sets http10.
        plan.method = verb.empty() ? "GET" : WideToAnsi(verb);
        plan.http10 = version == u"HTTP/1.0";
        plan.userAgent = owner->root->userAgent;
        plan.user = owner->user;
        plan.password = owner->password;
        if (referrer != nullptr && *referrer != 0) {
            plan.headerLines.push_back("Referer: " + WideToAnsi(referrer));
        }
        if (acceptTypes != nullptr && acceptTypes[0] != nullptr) {
            std::string accept = "Accept: ";
            for (const char16_t* const* type = acceptTypes; *type != nullptr; ++type) {
                accept += (type == acceptTypes ? "" : ", ") + WideToAnsi(*type);
            }
            plan.headerLines.push_back(std::move(accept));
        }
        auto request = std::make_shared<Request>(owner->root, context);
        // Nothing is exchanged yet, unlike InternetOpenUrl. The plan is kept, and each
        // HttpSendRequest works from it.
        if (!request->transfer.Valid()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        request->httpRequest = true;
        request->prepared = std::move(plan);
        request->self = Handles().Add(request);
        return request->self;
    });
}

bool HttpSendRequest(HINTERNET request, const char16_t* headers, uint32_t headersLength,
                     const void* optional, uint32_t optionalLength) {
    return Guarded(false, ERROR_INTERNET_CONNECTION_ABORTED, [&] {
        std::shared_ptr<Request> target = Resolve<Request>(request);
        if (target == nullptr) {
            return false;
        }
        if (!target->httpRequest) {
            SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            return false;
        }
        // A body pointer may be null only when its length is 0.
        if (optional == nullptr && optionalLength > 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // A copy, so the headers and body of one send are not carried into the next.
        internet::RequestPlan plan = target->prepared;
        for (std::string& line : HeaderLines(headers, headersLength)) {
            plan.headerLines.push_back(std::move(line));
        }
        const auto* bytes = static_cast<const uint8_t*>(optional);
        // hasBody tells a body of zero bytes from no body at all.
        plan.hasBody = optionalLength > 0;
        plan.body.assign(bytes, bytes + optionalLength);
        std::lock_guard busy(target->busy);
        return target->transfer.Exchange(std::move(plan), Notifier(*target));
    });
}

bool InternetReadFile(HINTERNET request, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
    return Guarded(false, ERROR_INTERNET_CONNECTION_ABORTED, [&] {
        // Zeroed before any check, so *bytesRead is 0 after every failure when the pointer is not
        // null.
        if (bytesRead != nullptr) {
            *bytesRead = 0;
        }
        std::shared_ptr<Request> target = Resolve<Request>(request);
        if (target == nullptr) {
            return false;
        }
        if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        std::lock_guard busy(target->busy);
        internet::Transfer& transfer = target->transfer;
        uint32_t got = 0;
        if (!transfer.Read(std::span(static_cast<uint8_t*>(buffer), bytesToRead), got)) {
            return false;
        }
        *bytesRead = got;
        // The cache is filled only at the end of the body, that is, a read of zero bytes when more
        // were asked for. This happens only for an InternetOpenUrl request with status 200, so a
        // zero-size buffer never triggers it.
        if (got == 0 && bytesToRead > 0 && !target->cacheUrl.empty() && transfer.Status() == 200) {
            // An empty result stores nothing.
            if (std::optional<std::vector<uint8_t>> body = transfer.TakeCopy()) {
                // The read succeeded whatever becomes of the copy, and says
                // nothing through the last error.
                const uint32_t lastError = GetLastError();
                // A redirected answer keeps the URL that gave it, so that a
                // page read back from the cache is shown under its own
                // address, as it was when fetched.
                const WideString finalUrl =
                    transfer.Redirected() ? Utf8ToWide(transfer.FinalUrl()) : WideString();
                // The entry under the requested URL names the final URL when there was a redirect,
                // and the final URL also gets its own entry.
                StoreUrlCacheEntry(target->cacheUrl, *body, finalUrl);
                if (transfer.Redirected()) {
                    StoreUrlCacheEntry(finalUrl, *body);
                }
                SetLastError(lastError);
            }
        }
        return true;
    });
}

}  // namespace orvella
