#include "display/display_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <httplib.h>

#include "base/ascii.h"
#include "base/debug_output.h"
#include "display/access_token.h"
#include "display/embedded_assets.h"

namespace orvella {
namespace {

using HandlerResponse = httplib::Server::HandlerResponse;

constexpr char kLoopback[] = "127.0.0.1";

// Each open event stream holds one of these threads for as long as its page
// is open; the rest serve the page's files and actions. A browser opens at
// most six connections to one server, so this leaves room for a second tab
// and a reload whose old stream has not ended yet.
constexpr size_t kServerThreads = 16;
// An idle connection between two requests holds its thread, and Stop, up to
// this long. The page's requests come in bursts; a new connection on
// loopback costs little.
constexpr time_t kKeepAliveSeconds = 1;
// A peer that takes longer than this to send a request or to take a batch is
// dropped; a page that reconnects gets the whole state again.
constexpr time_t kReadTimeoutSeconds = 2;
constexpr time_t kWriteTimeoutSeconds = 2;
// A stream with nothing to send wakes this often to notice that its page has
// gone (a closed tab), so that it frees its thread.
constexpr std::chrono::seconds kStreamLivenessCheck{2};
// How often Start looks whether the server's thread has begun taking
// connections; it takes microseconds.
constexpr std::chrono::milliseconds kListenerStartPoll{1};
// How long Stop lets the event streams write their end: each is woken at
// once and has one short write to make.
constexpr std::chrono::milliseconds kStreamEndWait{250};
// How long a page whose stream broke waits before it reconnects.
constexpr int kStreamRetryMilliseconds = 1000;
// The last event of every stream when the server stops: the program has
// ended, and a page that asked again would find nobody.
constexpr std::string_view kStreamEndedEvent = "event: ended\ndata: {}\n\n";
// The deepest nesting an input action may have: actions are flat objects,
// and a deeper value costs recursion in whoever handles it.
constexpr int kMaxInputDepth = 16;

// The cookie carries the port: cookies are kept per host, not per port, and
// two servers on 127.0.0.1 must not overwrite each other's.
constexpr std::string_view kCookiePrefix = "orvella_token_";

constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void Refuse(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
    // The body of a refused request is left unread: the connection cannot
    // carry another request after it.
    res.set_header("Connection", "close");
}

void Answer(httplib::Response& res, const DisplayResult& result) {
    if (result.status == 204) {
        res.status = 204;
    } else {
        Refuse(res, result.status, result.reason);
    }
}

// The one value of header `name`, or nothing when it is absent or repeated.
bool SingleHeader(const httplib::Request& req, const char* name, std::string& value) {
    if (req.headers.count(name) != 1) {
        return false;
    }
    value = req.get_header_value(name);
    return true;
}

// The decimal number that the path's group `index` matched; false when it
// does not fit `number`.
template <typename Number>
bool MatchedNumber(const httplib::Request& req, size_t index, Number& number) {
    const std::string text = req.matches[index].str();
    return std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc();
}

bool IsPageLoad(const httplib::Request& req) {
    return req.method == "GET" && req.path == "/" && req.has_param("token");
}

bool CookieCarriesToken(const httplib::Request& req, std::string_view cookieName,
                        const AccessToken& token) {
    auto [begin, end] = req.headers.equal_range("Cookie");
    for (auto header = begin; header != end; ++header) {
        std::string_view rest = header->second;
        while (!rest.empty()) {
            const size_t semicolon = rest.find(';');
            std::string_view pair = TrimAsciiSpace(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view()
                                                       : rest.substr(semicolon + 1);
            if (pair.size() > cookieName.size() && pair.starts_with(cookieName) &&
                pair[cookieName.size()] == '=' &&
                token.Matches(pair.substr(cookieName.size() + 1))) {
                return true;
            }
        }
    }
    return false;
}

// Whether the Content-Type's media type, before any parameter, is `media`.
bool HasMediaType(std::string_view type, std::string_view media) {
    const size_t semicolon = type.find(';');
    return EqualsIgnoringCase(TrimAsciiSpace(type.substr(0, semicolon)), media);
}

bool IsUpload(const httplib::Request& req) {
    return req.method == "POST" && req.path.starts_with("/upload/");
}

// Whether the decimal number `digits` is no larger than `cap`.
bool IsWithinCap(std::string_view digits, uint64_t cap) {
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    digits.remove_prefix(first);
    const std::string capDigits = std::to_string(cap);
    return digits.size() < capDigits.size() ||
           (digits.size() == capDigits.size() && digits <= capDigits);
}

// The action in `body`: a JSON object with a string "type", nested at most
// kMaxInputDepth deep; a discarded value when it is anything else.
nlohmann::json ParseInputAction(const std::string& body) {
    bool tooDeep = false;
    nlohmann::json action = nlohmann::json::parse(
        body,
        [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            tooDeep = tooDeep || depth > kMaxInputDepth;
            return true;
        },
        false);
    if (tooDeep || !action.is_object()) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    auto type = action.find("type");
    if (type == action.end() || !type->is_string()) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return action;
}

// One event of the stream: a JSON object on one line (dump escapes every
// line break inside strings).
std::string FormatBatch(const ScreenBatch& batch) {
    std::string out = "data: {\"full\":";
    out += batch.full ? "true" : "false";
    out += ",\"version\":" + std::to_string(batch.version) + ",\"set\":{";
    bool first = true;
    for (const auto& [id, value] : batch.changed) {
        out += first ? "\"" : ",\"";
        first = false;
        out += std::to_string(id) + "\":";
        out += value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out += "},\"removed\":[";
    first = true;
    for (ScreenEntryId id : batch.removed) {
        out += first ? "\"" : ",\"";
        first = false;
        out += std::to_string(id) + "\"";
    }
    out += "]}\n\n";
    return out;
}

}  // namespace

struct DisplayServer::Serving {
    explicit Serving(DisplayServer& owner) : owner(owner) {}

    DisplayServer& owner;
    httplib::Server http;
    std::thread listener;
    std::atomic<bool> listenerEnded = false;
    AccessToken token;
    uint16_t port = 0;
    std::string cookieName;
    // The event streams that have not ended yet.
    std::mutex streamsMutex;
    std::condition_variable streamsEnded;
    int openStreams = 0;

    void Configure();
    bool Bind(const DisplayOptions& options);

    // Host names by which the page may reach us; anything else is another
    // name that resolves here (DNS rebinding) or a confused client.
    bool HostAllowed(const httplib::Request& req, std::string& host) const {
        if (!SingleHeader(req, "Host", host)) {
            return false;
        }
        const std::string_view hostView = host;
        const size_t colon = hostView.rfind(':');
        if (colon == std::string_view::npos || hostView.substr(colon + 1) != std::to_string(port)) {
            return false;
        }
        const std::string_view name = hostView.substr(0, colon);
        return EqualsIgnoringCase(name, kLoopback) || EqualsIgnoringCase(name, "localhost");
    }

    // Requests that a browser marks as coming from a page must come from our
    // own page, at the host name it was loaded by.
    static bool OriginAllowed(const httplib::Request& req, const std::string& host) {
        if (req.headers.count("Origin") == 0) {
            return true;
        }
        std::string origin;
        return SingleHeader(req, "Origin", origin) && EqualsIgnoringCase(origin, "http://" + host);
    }

    // A browser says where a request comes from even when it sends no Origin
    // (a script or image tag of another site, another port of 127.0.0.1
    // included): only our own page and the user's own navigation are served.
    // Opening the address itself may come from anywhere (a link in a
    // terminal or a mail): the token in it is the permission.
    static bool FetchSiteAllowed(const httplib::Request& req) {
        if (req.headers.count("Sec-Fetch-Site") == 0 || IsPageLoad(req)) {
            return true;
        }
        std::string site;
        return SingleHeader(req, "Sec-Fetch-Site", site) &&
               (site == "same-origin" || site == "none");
    }

    bool TokenPresented(const httplib::Request& req) const {
        if (IsPageLoad(req)) {
            return req.get_param_value_count("token") == 1 &&
                   token.Matches(req.get_param_value("token"));
        }
        return CookieCarriesToken(req, cookieName, token);
    }

    // Runs before any handler and before a body is read.
    HandlerResponse Screen(const httplib::Request& req, httplib::Response& res) const {
        std::string host;
        if (!HostAllowed(req, host) || !OriginAllowed(req, host) || !FetchSiteAllowed(req) ||
            !TokenPresented(req)) {
            Refuse(res, 403, "forbidden");
            return HandlerResponse::Handled;
        }
        // The library would read a chunked body whole, whatever its size.
        if (req.has_header("Transfer-Encoding")) {
            Refuse(res, 411, "a body needs a Content-Length");
            return HandlerResponse::Handled;
        }
        if (req.has_header("Content-Length")) {
            std::string length;
            if (!SingleHeader(req, "Content-Length", length) || length.empty() ||
                !std::all_of(length.begin(), length.end(), IsAsciiDigit)) {
                Refuse(res, 400, "bad Content-Length");
                return HandlerResponse::Handled;
            }
            if (!IsWithinCap(length,
                             IsUpload(req) ? kMaxDisplayUploadBytes : kMaxDisplayInputBytes)) {
                Refuse(res, 413,
                       IsUpload(req) ? "The file is too large to open." : "body too large");
                return HandlerResponse::Handled;
            }
        } else if (IsUpload(req)) {
            Refuse(res, 411, "a body needs a Content-Length");
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    }

    void ServePage(const httplib::Request& req, httplib::Response& res) const {
        if (IsPageLoad(req)) {
            // Later requests of the page (its files, the stream, its
            // actions) carry the token in this cookie, which no script reads
            // and no other site's request carries.
            res.set_header("Set-Cookie",
                           cookieName + "=" + token.Hex() + "; Path=/; HttpOnly; SameSite=Strict");
        }
        ServeAsset("index.html", res);
    }

    static void ServeAsset(std::string_view name, httplib::Response& res) {
        const EmbeddedAsset* asset = FindEmbeddedAsset(name);
        if (asset == nullptr) {
            Refuse(res, 404, "not found");
            return;
        }
        res.set_content(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size(),
                        std::string(asset->contentType));
    }

    void ServeEvents(httplib::Response& res) {
        auto subscription = owner.state_.Subscribe();
        {
            std::lock_guard lock(streamsMutex);
            ++openStreams;
        }
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscription, first = true](size_t, httplib::DataSink& sink) mutable {
                try {
                    return SendNextBatch(*subscription, first, sink);
                } catch (const std::exception& error) {
                    DebugPrint("display: event stream ended: %s\n", error.what());
                    return false;
                }
            },
            [this](bool) {
                std::lock_guard lock(streamsMutex);
                --openStreams;
                streamsEnded.notify_all();
            });
    }

    // Waits, up to a limit, until every stream has written its end: a page
    // whose stream is cut instead reports a broken response.
    void WaitForStreamsToEnd() {
        std::unique_lock lock(streamsMutex);
        streamsEnded.wait_for(lock, kStreamEndWait, [this] { return openStreams == 0; });
    }

    // Writes the stream's next event, waiting for it. False ends the stream.
    static bool SendNextBatch(ScreenState::Subscription& subscription, bool& first,
                              httplib::DataSink& sink) {
        ScreenBatch batch;
        switch (subscription.Next(batch, kStreamLivenessCheck)) {
            case BatchWait::Ended: {
                // The page stops asking again and says the program has ended.
                sink.write(kStreamEndedEvent.data(), kStreamEndedEvent.size());
                // cpp-httplib makes its closing chunk once, on the first
                // stream's end, in code built without the race detector;
                // streams that end one at a time keep that first end visibly
                // ahead of the others.
                static std::mutex ending;
                std::lock_guard endingOneAtATime(ending);
                sink.done();
                return true;
            }
            case BatchWait::Idle:
                return sink.is_writable();
            case BatchWait::Batch:
                break;
        }
        std::string event;
        if (first) {
            event = "retry: " + std::to_string(kStreamRetryMilliseconds) + "\n";
            first = false;
        }
        event += FormatBatch(batch);
        return sink.write(event.data(), event.size());
    }

    void ServeImage(const httplib::Request& req, httplib::Response& res) const {
        ScreenEntryId window = 0;
        uint32_t cookie = 0;
        const std::shared_ptr<DisplayImageProvider> provider = owner.imageProvider_.Get();
        DisplayImageBytes bytes;
        if (MatchedNumber(req, 1, window) && MatchedNumber(req, 2, cookie) && provider) {
            bytes = (*provider)(window, cookie);
        }
        if (bytes == nullptr) {
            Refuse(res, 404, "not found");
            return;
        }
        res.set_content(reinterpret_cast<const char*>(bytes->data()), bytes->size(), "image/bmp");
    }

    void TakeInput(const httplib::Request& req, httplib::Response& res) const {
        if (!HasMediaType(req.get_header_value("Content-Type"), "application/json")) {
            Refuse(res, 415, "an action is application/json");
            return;
        }
        const nlohmann::json action = ParseInputAction(req.body);
        if (action.is_discarded()) {
            Refuse(res, 400, "an action is a JSON object with a string \"type\"");
            return;
        }
        const std::shared_ptr<DisplayInputHandler> handler = owner.inputHandler_.Get();
        if (!handler) {
            Refuse(res, 503, "no one takes actions");
            return;
        }
        DisplayResult result;
        try {
            std::lock_guard delivering(owner.deliveryMutex_);
            result = (*handler)(action);
        } catch (const std::exception& error) {
            DebugPrint("display: the input handler failed: %s\n", error.what());
            result = {500, "the action failed"};
        }
        Answer(res, result);
    }

    void TakeUpload(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& content) const {
        if (!HasMediaType(req.get_header_value("Content-Type"), "application/octet-stream")) {
            Refuse(res, 415, "a file is application/octet-stream");
            return;
        }
        ScreenEntryId window = 0;
        if (!MatchedNumber(req, 1, window) || req.get_param_value_count("name") != 1) {
            Refuse(res, 400, "an upload names its window and its file");
            return;
        }
        const std::shared_ptr<DisplayUploadHandler> handler = owner.uploadHandler_.Get();
        if (!handler) {
            Refuse(res, 503, "no one takes files");
            return;
        }
        DisplayResult result;
        try {
            std::unique_ptr<DisplayUpload> upload =
                (*handler)(window, req.get_param_value("name"), result);
            if (upload != nullptr) {
                bool refused = false;
                const bool whole = content([&upload, &refused](const char* data, size_t length) {
                    refused =
                        !upload->Write(std::span(reinterpret_cast<const uint8_t*>(data), length));
                    return !refused;
                });
                if (whole || refused) {
                    std::lock_guard delivering(owner.deliveryMutex_);
                    result = upload->Finish();
                } else {
                    result = {400, "The file did not arrive whole."};
                }
            }
        } catch (const std::exception& error) {
            DebugPrint("display: the upload handler failed: %s\n", error.what());
            result = {500, "The file could not be opened."};
        }
        Answer(res, result);
    }
};

void DisplayServer::Serving::Configure() {
    // The library's own pool and socket options would let a second server
    // bind the same port (SO_REUSEPORT) and pass the socket to every child
    // process; ours do neither. TCP_NODELAY, which accepted connections take
    // from the listening socket, sends each write at once, so that an
    // answer's body never waits for the acknowledgement of its headers.
    http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    http.set_socket_options([](socket_t sock) {
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        fcntl(sock, F_SETFD, FD_CLOEXEC);
    });
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.set_read_timeout(kReadTimeoutSeconds);
    http.set_write_timeout(kWriteTimeoutSeconds);
    // Each request's own cap is checked before its body is read (Screen);
    // this is the library's cap for all of them.
    http.set_payload_max_length(std::max<uint64_t>(kMaxDisplayInputBytes, kMaxDisplayUploadBytes));
    http.set_default_headers({
        {"Content-Security-Policy", kContentSecurityPolicy},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    });
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Screen(req, res); });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                  std::exception_ptr) { Refuse(res, 500, "internal error"); });

    http.Get("/",
             [this](const httplib::Request& req, httplib::Response& res) { ServePage(req, res); });
    http.Get("/events",
             [this](const httplib::Request&, httplib::Response& res) { ServeEvents(res); });
    http.Post("/input",
              [this](const httplib::Request& req, httplib::Response& res) { TakeInput(req, res); });
    http.Post(R"(/upload/([0-9]{1,20}))",
              [this](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& content) { TakeUpload(req, res, content); });
    http.Get(R"(/image/([0-9]{1,20})/([0-9]{1,10}))",
             [this](const httplib::Request& req, httplib::Response& res) { ServeImage(req, res); });
    http.Get(R"(/([A-Za-z0-9][A-Za-z0-9._-]*))",
             [](const httplib::Request& req, httplib::Response& res) {
                 ServeAsset(req.matches[1].str(), res);
             });
}

bool DisplayServer::Serving::Bind(const DisplayOptions& options) {
    if (options.port == 0) {
        const int any = http.bind_to_any_port(kLoopback);
        if (any <= 0) {
            return false;
        }
        port = static_cast<uint16_t>(any);
        return true;
    }
    const int attempts = std::max(options.portAttempts, 1);
    for (int i = 0; i < attempts && options.port + i <= 65535; ++i) {
        if (http.bind_to_port(kLoopback, options.port + i)) {
            port = static_cast<uint16_t>(options.port + i);
            return true;
        }
    }
    return false;
}

DisplayServer::DisplayServer() = default;

DisplayServer::~DisplayServer() {
    Stop();
}

void DisplayServer::SetInputHandler(DisplayInputHandler handler) {
    inputHandler_.Set(std::move(handler));
}

void DisplayServer::SetUploadHandler(DisplayUploadHandler handler) {
    uploadHandler_.Set(std::move(handler));
}

void DisplayServer::SetImageProvider(DisplayImageProvider provider) {
    imageProvider_.Set(std::move(provider));
}

bool DisplayServer::Start(const DisplayOptions& options) {
    std::lock_guard lock(servingMutex_);
    if (serving_) {
        return false;
    }
    try {
        auto serving = std::make_unique<Serving>(*this);
        if (!serving->token.Generate()) {
            DebugPrint("display: no random bytes for the access token\n");
            return false;
        }
        serving->Configure();
        if (!serving->Bind(options)) {
            DebugPrint("display: no port to listen on from %u\n", unsigned{options.port});
            return false;
        }
        serving->cookieName = std::string(kCookiePrefix) + std::to_string(serving->port);
        state_.Open();
        // Connections wait in the socket's queue until this thread takes
        // them. The library's stop() does nothing before the thread runs, so
        // Start returns only once it does.
        httplib::Server& http = serving->http;
        std::atomic<bool>& listenerEnded = serving->listenerEnded;
        serving->listener = std::thread([&http, &listenerEnded] {
            http.listen_after_bind();
            listenerEnded = true;
        });
        while (!http.is_running() && !listenerEnded) {
            std::this_thread::sleep_for(kListenerStartPoll);
        }
        if (!http.is_running()) {
            serving->listener.join();
            DebugPrint("display: the server did not start listening\n");
            return false;
        }
        serving_ = std::move(serving);
        return true;
    } catch (const std::exception& error) {
        DebugPrint("display: could not start: %s\n", error.what());
        return false;
    }
}

void DisplayServer::Stop() {
    std::unique_ptr<Serving> serving;
    {
        std::lock_guard lock(servingMutex_);
        serving = std::move(serving_);
    }
    if (!serving) {
        return;
    }
    // Streams first: the library waits for every thread, and a stream's
    // thread waits for changes until it is told there are none to come.
    state_.Close();
    serving->WaitForStreamsToEnd();
    serving->http.stop();
    try {
        serving->listener.join();
    } catch (const std::system_error& error) {
        DebugPrint("display: could not wait for the server: %s\n", error.what());
    }
}

bool DisplayServer::Running() const {
    std::lock_guard lock(servingMutex_);
    return serving_ != nullptr;
}

uint16_t DisplayServer::Port() const {
    std::lock_guard lock(servingMutex_);
    return serving_ ? serving_->port : 0;
}

std::string DisplayServer::Address() const {
    std::lock_guard lock(servingMutex_);
    if (!serving_) {
        return {};
    }
    return "http://" + std::string(kLoopback) + ":" + std::to_string(serving_->port) +
           "/?token=" + serving_->token.Hex();
}

}  // namespace orvella
