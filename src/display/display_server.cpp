#include "display/display_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/debug_output.h"
#include "display/access_token.h"
#include "display/embedded_assets.h"

namespace orvella {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";

// Each connection's request line, headers and buffers come from a pool of
// this size: a request whose headers do not fit is refused (431) before any
// of it is looked at, so that no peer makes the server grow. The page's
// requests need a few hundred bytes.
constexpr size_t kConnectionMemory = 16 * 1024;
// A request with more header lines than this is refused: a browser sends
// about twenty.
constexpr size_t kMaxHeaderLines = 100;
// Idle connections cost a socket and their pool, not a thread: many may
// wait (tabs, a second browser, a reload) without keeping anyone waiting.
constexpr unsigned kMaxConnections = 4096;
// A connection that neither sends nor takes anything for this long is
// dropped; a page that reconnects gets the whole state again. An event
// stream waiting for changes is not idle.
constexpr unsigned kIdleTimeoutSeconds = 10;
constexpr int kListenBacklog = 128;
// After a body is refused midway (over its cap, or a file the handler
// stopped taking), this much more of it is read and dropped so that its
// sender sees the answer; a sender that goes on past it is cut off.
constexpr uint64_t kMaxDroppedBytes = 1u << 20;
// The stream's pieces as the library asks for them; they come from the
// connection's pool.
constexpr size_t kStreamBlockBytes = 4096;
// A stream with nothing to send says so this often, so that a page that has
// gone (a closed tab) is noticed and its stream freed.
constexpr std::chrono::seconds kStreamHeartbeat{15};
// How long Stop lets the event streams write their end: each is woken at
// once and has one short write to make.
constexpr std::chrono::milliseconds kStreamEndWait{250};
// How long a page whose stream broke waits before it reconnects.
constexpr int kStreamRetryMilliseconds = 1000;
// The last event of every stream when the server stops: the program has
// ended, and a page that asked again would find nobody.
constexpr std::string_view kStreamEndedEvent = "event: ended\ndata: {}\n\n";
// A comment line, which the page skips: it only proves the page is there.
constexpr std::string_view kStreamHeartbeatEvent = ":\n\n";
// The deepest nesting an input action may have: actions are flat objects,
// and a deeper value costs recursion in whoever handles it.
constexpr int kMaxInputDepth = 16;

constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy", kContentSecurityPolicy},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

struct ResponseDeleter {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using Response = std::unique_ptr<MHD_Response, ResponseDeleter>;

// Queues `response` with the headers every answer carries.
MHD_Result Answer(MHD_Connection* connection, unsigned status, Response response,
                  const char* contentType) {
    if (response == nullptr) {
        return MHD_NO;
    }
    for (const auto& [name, value] : kSecurityHeaders) {
        MHD_add_response_header(response.get(), name, value);
    }
    if (contentType != nullptr) {
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    }
    return MHD_queue_response(connection, status, response.get());
}

MHD_Result AnswerBytes(MHD_Connection* connection, unsigned status, std::span<const uint8_t> bytes,
                       const char* contentType) {
    // The response keeps its own copy: the bytes may change or go before
    // the answer is sent.
    return Answer(connection, status,
                  Response(MHD_create_response_from_buffer(
                      bytes.size(), const_cast<uint8_t*>(bytes.data()), MHD_RESPMEM_MUST_COPY)),
                  contentType);
}

MHD_Result Refuse(MHD_Connection* connection, unsigned status, std::string_view why) {
    std::string text = std::string(why) + "\n";
    Response response(
        MHD_create_response_from_buffer(text.size(), text.data(), MHD_RESPMEM_MUST_COPY));
    if (response == nullptr) {
        return MHD_NO;
    }
    // The rest of a refused request's body is not read: the connection
    // cannot carry another request after it.
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    return Answer(connection, status, std::move(response), "text/plain; charset=utf-8");
}

MHD_Result AnswerResult(MHD_Connection* connection, const DisplayResult& result) {
    if (result.status == 204) {
        return Answer(connection, 204,
                      Response(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)),
                      nullptr);
    }
    return Refuse(connection, static_cast<unsigned>(result.status), result.reason);
}

// The values of one header, or one argument of the address, by name.
struct ValueLookup {
    std::string_view name;
    bool caseless = true;
    size_t count = 0;
    std::string_view first;
};

MHD_Result LookAtValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& lookup = *static_cast<ValueLookup*>(cls);
    const std::string_view keyView = key == nullptr ? std::string_view() : key;
    if (lookup.caseless ? EqualsIgnoringCase(keyView, lookup.name) : keyView == lookup.name) {
        if (lookup.count++ == 0) {
            lookup.first = value == nullptr ? std::string_view() : value;
        }
    }
    return MHD_YES;
}

ValueLookup LookUp(MHD_Connection* connection, MHD_ValueKind kind, std::string_view name) {
    ValueLookup lookup{name, kind == MHD_HEADER_KIND, 0, {}};
    MHD_get_connection_values(connection, kind, &LookAtValue, &lookup);
    return lookup;
}

// The one value of header `name`, or nothing when it is absent or repeated.
bool SingleHeader(MHD_Connection* connection, std::string_view name, std::string_view& value) {
    const ValueLookup lookup = LookUp(connection, MHD_HEADER_KIND, name);
    value = lookup.first;
    return lookup.count == 1;
}

bool HasHeader(MHD_Connection* connection, std::string_view name) {
    return LookUp(connection, MHD_HEADER_KIND, name).count != 0;
}

// The decimal number `digits`, of at most `maxDigits` digits and no sign;
// false when it is anything else or does not fit `number`.
template <typename Number>
bool ParseNumber(std::string_view digits, size_t maxDigits, Number& number) {
    if (digits.empty() || digits.size() > maxDigits ||
        !std::all_of(digits.begin(), digits.end(), IsAsciiDigit)) {
        return false;
    }
    return std::from_chars(digits.data(), digits.data() + digits.size(), number).ec == std::errc();
}

// Whether the Content-Type's media type, before any parameter, is `media`.
bool HasMediaType(std::string_view type, std::string_view media) {
    const size_t semicolon = type.find(';');
    return EqualsIgnoringCase(TrimAsciiSpace(type.substr(0, semicolon)), media);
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

// A listening socket on 127.0.0.1:`port` (0: any free port), closed on exec
// so that a child process never holds the screen's port; -1 when the port
// is taken.
int OpenListener(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Connections accepted from it take TCP_NODELAY along: each answer goes
    // out at once instead of waiting for the acknowledgement of its head.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A request of the page with a body (an action, an upload), from its head to
// its answer.
struct BodyRequest {
    enum class Kind { Input, Upload };

    Kind kind = Kind::Input;
    uint64_t cap = 0;
    uint64_t received = 0;
    // The body was refused midway: the rest is read and dropped, and this
    // is the answer.
    std::optional<DisplayResult> refusal;
    std::string body;
    nlohmann::json action;
    std::unique_ptr<DisplayUpload> upload;
    // Handed to the worker; `result` is its answer once it resumes the
    // connection.
    bool handedOn = false;
    std::optional<DisplayResult> result;
};

// One open event stream: what the library has yet to send of it, and
// whether it waits (suspended) for the next event.
class StreamPump;

struct EventStream {
    StreamPump* pump = nullptr;
    std::shared_ptr<ScreenState::Subscription> subscription;
    MHD_Connection* connection = nullptr;

    std::mutex mutex;
    std::string out;
    size_t sent = 0;
    bool waiting = false;
    bool finished = false;
    bool closed = false;

    // Only the pump's thread uses these.
    bool first = true;
    Clock::time_point quietSince = Clock::now();
};

// Feeds every event stream from one thread: a stream that has sent all it
// had waits, suspended, until its subscription has a batch (the state's
// wake callback says when one may be due), and is resumed with it.
class StreamPump {
  public:
    explicit StreamPump(const std::atomic<bool>& stopping) : stopping_(stopping) {}
    ~StreamPump() { Stop(); }
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    void Start() {
        thread_ = std::thread([this] { Run(); });
    }

    // Called from the state's lock and from the library's thread: only
    // signals.
    void Wake() {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
        wakeup_.notify_one();
    }

    void Add(std::shared_ptr<EventStream> stream) {
        std::lock_guard lock(streamsMutex_);
        streams_.push_back(std::move(stream));
    }

    // The library is done with the stream's connection.
    void Remove(EventStream* stream) {
        {
            std::lock_guard lock(stream->mutex);
            stream->closed = true;
        }
        std::shared_ptr<EventStream> removed;
        std::lock_guard lock(streamsMutex_);
        auto found = std::find_if(streams_.begin(), streams_.end(),
                                  [stream](const auto& held) { return held.get() == stream; });
        if (found != streams_.end()) {
            removed = std::move(*found);
            streams_.erase(found);
        }
        streamsGone_.notify_all();
    }

    // Waits, up to `limit`, until every stream has written its end: a page
    // whose stream is cut instead reports a broken response.
    void WaitForStreamsToEnd(std::chrono::milliseconds limit) {
        std::unique_lock lock(streamsMutex_);
        streamsGone_.wait_for(lock, limit, [this] { return streams_.empty(); });
    }

    // Ends the thread and resumes every stream that waits, which then sees
    // `stopping` and ends: the library must not be stopped with a
    // connection suspended.
    void Stop() {
        {
            std::lock_guard lock(wakeMutex_);
            quit_ = true;
            wakeup_.notify_one();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        for (const std::shared_ptr<EventStream>& stream : Streams()) {
            std::lock_guard lock(stream->mutex);
            if (stream->waiting && !stream->closed) {
                stream->waiting = false;
                MHD_resume_connection(stream->connection);
            }
        }
    }

    // The library asks for the stream's next piece (its thread).
    ssize_t Read(EventStream& stream, char* buffer, size_t max) {
        std::lock_guard lock(stream.mutex);
        if (stream.sent < stream.out.size()) {
            const size_t count = std::min(max, stream.out.size() - stream.sent);
            std::copy_n(stream.out.data() + stream.sent, count, buffer);
            stream.sent += count;
            return static_cast<ssize_t>(count);
        }
        stream.out.clear();
        stream.sent = 0;
        if (stream.finished) {
            return MHD_CONTENT_READER_END_OF_STREAM;
        }
        if (stopping_) {
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        stream.waiting = true;
        MHD_suspend_connection(stream.connection);
        Wake();
        return 0;
    }

  private:
    const std::atomic<bool>& stopping_;
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wakeup_;
    bool woken_ = false;
    bool quit_ = false;
    std::mutex streamsMutex_;
    std::condition_variable streamsGone_;
    std::vector<std::shared_ptr<EventStream>> streams_;

    std::vector<std::shared_ptr<EventStream>> Streams() {
        std::lock_guard lock(streamsMutex_);
        return streams_;
    }

    void Run() {
        Clock::time_point due = Clock::time_point::max();
        std::unique_lock lock(wakeMutex_);
        while (!quit_) {
            wakeup_.wait_until(lock, due, [this] { return woken_ || quit_; });
            woken_ = false;
            if (quit_) {
                break;
            }
            lock.unlock();
            try {
                due = Serve();
            } catch (const std::exception& error) {
                DebugPrint("display: the event streams failed: %s\n", error.what());
                due = Clock::now() + kStreamHeartbeat;
            }
            lock.lock();
        }
    }

    // Gives each waiting stream its next event, if it has one; returns when
    // to look again without being woken.
    Clock::time_point Serve() {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        // Neither lock is held while a subscription is asked: the state
        // calls Wake with its own lock held.
        for (const std::shared_ptr<EventStream>& stream : Streams()) {
            {
                std::lock_guard lock(stream->mutex);
                if (!stream->waiting || stream->closed) {
                    continue;
                }
            }
            ScreenBatch batch;
            Clock::time_point batchDue;
            std::string event;
            bool finished = false;
            switch (stream->subscription->Poll(batch, batchDue)) {
                case BatchWait::Batch:
                    if (stream->first) {
                        event = "retry: " + std::to_string(kStreamRetryMilliseconds) + "\n";
                        stream->first = false;
                    }
                    event += FormatBatch(batch);
                    break;
                case BatchWait::Ended:
                    // The page stops asking again and says the program has
                    // ended.
                    event = kStreamEndedEvent;
                    finished = true;
                    break;
                case BatchWait::Idle:
                    if (now - stream->quietSince >= kStreamHeartbeat) {
                        event = kStreamHeartbeatEvent;
                    } else {
                        next = std::min({next, batchDue, stream->quietSince + kStreamHeartbeat});
                    }
                    break;
            }
            if (event.empty()) {
                continue;
            }
            stream->quietSince = now;
            next = std::min(next, now + kStreamHeartbeat);
            std::lock_guard lock(stream->mutex);
            if (stream->closed) {
                continue;
            }
            stream->out = std::move(event);
            stream->sent = 0;
            stream->finished = finished;
            stream->waiting = false;
            MHD_resume_connection(stream->connection);
        }
        return next;
    }
};

// Runs the page's actions and finishes its uploads, one at a time, on a
// thread of its own: the handler may wait for the windows' thread, and the
// library's thread goes on serving files and streams meanwhile. Each
// request's connection is suspended while it waits here and resumed with
// its result.
class InputWorker {
  public:
    using Work = std::function<DisplayResult()>;

    InputWorker() = default;
    ~InputWorker() { Stop(); }
    InputWorker(const InputWorker&) = delete;
    InputWorker& operator=(const InputWorker&) = delete;

    void Start() {
        thread_ = std::thread([this] { Run(); });
    }

    // Suspends `connection` and queues `work` for it; false, with nothing
    // queued, once the worker stops.
    bool Post(MHD_Connection* connection, BodyRequest& request, Work work) {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        // Suspended before it is queued: the worker may resume it at once.
        MHD_suspend_connection(connection);
        request.handedOn = true;
        jobs_.push_back({connection, &request, std::move(work)});
        wakeup_.notify_one();
        return true;
    }

    // Answers what is still queued without running it and ends the thread.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wakeup_.notify_one();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    struct Job {
        MHD_Connection* connection;
        BodyRequest* request;
        Work work;
    };

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::deque<Job> jobs_;
    bool stopping_ = false;

    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wakeup_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            const bool run = !stopping_;
            lock.unlock();
            job.request->result = run ? job.work() : DisplayResult{503, "Orvella is ending."};
            MHD_resume_connection(job.connection);
            lock.lock();
        }
    }
};

}  // namespace

struct DisplayServer::Serving {
    explicit Serving(DisplayServer& owner) : owner(owner) {}

    DisplayServer& owner;
    AccessToken token;
    uint16_t port = 0;
    MHD_Daemon* daemon = nullptr;
    std::atomic<bool> stopping = false;
    StreamPump pump{stopping};
    InputWorker worker;

    bool Listen(int fd);

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* uploadData,
                             size_t* uploadDataSize, void** requestState) {
        try {
            return static_cast<Serving*>(cls)->Handle(connection, url, method, uploadData,
                                                      uploadDataSize, requestState);
        } catch (const std::exception& error) {
            DebugPrint("display: a request failed: %s\n", error.what());
            return MHD_NO;
        }
    }

    static void Completed(void*, MHD_Connection*, void** requestState, MHD_RequestTerminationCode) {
        // Taken back from the library, whose slot held it since the head.
        std::unique_ptr<BodyRequest>(static_cast<BodyRequest*>(*requestState));
        *requestState = nullptr;
    }

    MHD_Result Handle(MHD_Connection* connection, std::string_view path, std::string_view method,
                      const char* uploadData, size_t* uploadDataSize, void** requestState) {
        if (*requestState != nullptr) {
            return Continue(connection, *static_cast<BodyRequest*>(*requestState), uploadData,
                            *uploadDataSize);
        }
        if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) >
            static_cast<int>(kMaxHeaderLines)) {
            return Refuse(connection, 431, "too many header lines");
        }
        const bool read = method == "GET" || method == "HEAD";
        const bool pageLoad = read && path == "/";
        if (!HostAllowed(connection) || !OriginAllowed(connection) ||
            (!pageLoad && !FetchSiteAllowed(connection))) {
            return Refuse(connection, 403, "forbidden");
        }
        // The page and its files hold no secret: they are served to anyone
        // who passed the checks above, so that a reload finds them. The
        // rest is the page's alone.
        if (read && path != "/events" && !path.starts_with("/image/")) {
            return ServeAsset(connection, pageLoad ? "index.html" : path.substr(1));
        }
        if (!TokenPresented(connection)) {
            return Refuse(connection, 403, "forbidden");
        }
        if (read && path == "/events") {
            return ServeEvents(connection);
        }
        if (read && path.starts_with("/image/")) {
            return ServeImage(connection, path.substr(7));
        }
        if (method == "POST" && path == "/input") {
            return BeginInput(connection, requestState);
        }
        if (method == "POST" && path.starts_with("/upload/")) {
            return BeginUpload(connection, path.substr(8), requestState);
        }
        return Refuse(connection, 404, "not found");
    }

    // Host names by which the page may reach us; anything else is another
    // name that resolves here (DNS rebinding) or a confused client.
    bool HostAllowed(MHD_Connection* connection) const {
        std::string_view host;
        if (!SingleHeader(connection, "Host", host)) {
            return false;
        }
        const size_t colon = host.rfind(':');
        if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) {
            return false;
        }
        const std::string_view name = host.substr(0, colon);
        return EqualsIgnoringCase(name, kLoopback) || EqualsIgnoringCase(name, "localhost");
    }

    // Requests that a browser marks as coming from a page must come from our
    // own page, at the host name it was loaded by.
    static bool OriginAllowed(MHD_Connection* connection) {
        if (!HasHeader(connection, "Origin")) {
            return true;
        }
        std::string_view origin;
        std::string_view host;
        return SingleHeader(connection, "Origin", origin) &&
               SingleHeader(connection, "Host", host) && origin.starts_with("http://") &&
               EqualsIgnoringCase(origin.substr(7), host);
    }

    // A browser says where a request comes from even when it sends no Origin
    // (a script or image tag of another site, another port of 127.0.0.1
    // included): only our own page and the user's own navigation are served.
    // Opening the page itself may come from anywhere (a link in a terminal
    // or a mail).
    static bool FetchSiteAllowed(MHD_Connection* connection) {
        if (!HasHeader(connection, "Sec-Fetch-Site")) {
            return true;
        }
        std::string_view site;
        return SingleHeader(connection, "Sec-Fetch-Site", site) &&
               (site == "same-origin" || site == "none");
    }

    // The page sends the token of its address as a bearer credential, which
    // a browser never adds to another site's request by itself.
    bool TokenPresented(MHD_Connection* connection) const {
        std::string_view authorization;
        if (!SingleHeader(connection, "Authorization", authorization)) {
            return false;
        }
        constexpr std::string_view kScheme = "Bearer ";
        return authorization.size() > kScheme.size() &&
               EqualsIgnoringCase(authorization.substr(0, kScheme.size()), kScheme) &&
               token.Matches(authorization.substr(kScheme.size()));
    }

    static MHD_Result ServeAsset(MHD_Connection* connection, std::string_view name) {
        const bool wellFormed = !name.empty() && IsAsciiAlnum(name.front()) &&
                                std::all_of(name.begin(), name.end(), [](char c) {
                                    return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-';
                                });
        const EmbeddedAsset* asset = wellFormed ? FindEmbeddedAsset(name) : nullptr;
        if (asset == nullptr) {
            return Refuse(connection, 404, "not found");
        }
        const std::string contentType(asset->contentType);
        return Answer(connection, 200,
                      Response(MHD_create_response_from_buffer(
                          asset->bytes.size(), const_cast<uint8_t*>(asset->bytes.data()),
                          MHD_RESPMEM_PERSISTENT)),
                      contentType.c_str());
    }

    MHD_Result ServeImage(MHD_Connection* connection, std::string_view rest) const {
        const size_t slash = rest.find('/');
        ScreenEntryId window = 0;
        uint32_t cookie = 0;
        DisplayImageBytes bytes;
        const std::shared_ptr<DisplayImageProvider> provider = owner.imageProvider_.Get();
        if (slash != std::string_view::npos && ParseNumber(rest.substr(0, slash), 20, window) &&
            ParseNumber(rest.substr(slash + 1), 10, cookie) && provider) {
            bytes = (*provider)(window, cookie);
        }
        if (bytes == nullptr) {
            return Refuse(connection, 404, "not found");
        }
        return AnswerBytes(connection, 200, *bytes, "image/bmp");
    }

    MHD_Result ServeEvents(MHD_Connection* connection) {
        if (stopping) {
            return Refuse(connection, 503, "Orvella is ending.");
        }
        auto stream = std::make_shared<EventStream>();
        stream->pump = &pump;
        stream->connection = connection;
        stream->subscription =
            owner.state_.Subscribe(kScreenFrameInterval, kScreenBurstWait, [this] { pump.Wake(); });
        Response response(MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, kStreamBlockBytes,
            [](void* cls, uint64_t, char* buffer, size_t max) {
                auto& self = *static_cast<EventStream*>(cls);
                return self.pump->Read(self, buffer, max);
            },
            stream.get(),
            [](void* cls) {
                auto* self = static_cast<EventStream*>(cls);
                self->pump->Remove(self);
            }));
        if (response == nullptr) {
            return MHD_NO;
        }
        // Held by the pump until the library frees the response.
        pump.Add(std::move(stream));
        return Answer(connection, 200, std::move(response), "text/event-stream");
    }

    // The head of an action: refused here when it can be without its body.
    MHD_Result BeginInput(MHD_Connection* connection, void** requestState) {
        if (MHD_Result answer;
            RefusedBody(connection, kMaxDisplayInputBytes, "body too large", answer)) {
            return answer;
        }
        std::string_view type;
        SingleHeader(connection, "Content-Type", type);
        if (!HasMediaType(type, "application/json")) {
            return Refuse(connection, 415, "an action is application/json");
        }
        auto request = std::make_unique<BodyRequest>();
        request->kind = BodyRequest::Kind::Input;
        request->cap = kMaxDisplayInputBytes;
        *requestState = request.release();
        return MHD_YES;
    }

    MHD_Result BeginUpload(MHD_Connection* connection, std::string_view windowDigits,
                           void** requestState) {
        ScreenEntryId window = 0;
        if (!ParseNumber(windowDigits, 20, window)) {
            return Refuse(connection, 404, "not found");
        }
        if (!HasHeader(connection, "Content-Length") &&
            !HasHeader(connection, "Transfer-Encoding")) {
            return Refuse(connection, 411, "a body needs a Content-Length");
        }
        if (MHD_Result answer; RefusedBody(connection, kMaxDisplayUploadBytes,
                                           "The file is too large to open.", answer)) {
            return answer;
        }
        std::string_view type;
        SingleHeader(connection, "Content-Type", type);
        if (!HasMediaType(type, "application/octet-stream")) {
            return Refuse(connection, 415, "a file is application/octet-stream");
        }
        const ValueLookup name = LookUp(connection, MHD_GET_ARGUMENT_KIND, "name");
        if (name.count != 1) {
            return Refuse(connection, 400, "an upload names its window and its file");
        }
        const std::shared_ptr<DisplayUploadHandler> handler = owner.uploadHandler_.Get();
        if (!handler) {
            return Refuse(connection, 503, "no one takes files");
        }
        auto request = std::make_unique<BodyRequest>();
        request->kind = BodyRequest::Kind::Upload;
        request->cap = kMaxDisplayUploadBytes;
        DisplayResult refusal;
        try {
            request->upload = (*handler)(window, name.first, refusal);
        } catch (const std::exception& error) {
            DebugPrint("display: the upload handler failed: %s\n", error.what());
            refusal = {500, "The file could not be opened."};
        }
        if (request->upload == nullptr) {
            return AnswerResult(connection, refusal);
        }
        *requestState = request.release();
        return MHD_YES;
    }

    // Refuses a body that comes compressed (its cap would count the
    // compressed bytes, and nothing here inflates it) or that announces
    // more than `cap`; true, with the refusal queued as `answer`, when it
    // does.
    static bool RefusedBody(MHD_Connection* connection, uint64_t cap, std::string_view why,
                            MHD_Result& answer) {
        std::string_view length;
        if (HasHeader(connection, "Content-Encoding")) {
            answer = Refuse(connection, 415, "a body is sent as it is, not encoded");
        } else if (HasHeader(connection, "Content-Length") &&
                   (!SingleHeader(connection, "Content-Length", length) || length.empty() ||
                    !std::all_of(length.begin(), length.end(), IsAsciiDigit))) {
            answer = Refuse(connection, 400, "bad Content-Length");
        } else if (!length.empty() && !IsWithinCap(length, cap)) {
            answer = Refuse(connection, 413, why);
        } else {
            return false;
        }
        return true;
    }

    // The next piece of a body, its end (size 0), or the call after the
    // worker resumed the connection.
    MHD_Result Continue(MHD_Connection* connection, BodyRequest& request, const char* data,
                        size_t& size) {
        if (request.result) {
            return AnswerResult(connection, *request.result);
        }
        if (size != 0) {
            const std::span piece(reinterpret_cast<const uint8_t*>(data), size);
            size = 0;
            return TakePiece(request, piece) ? MHD_YES : MHD_NO;
        }
        if (request.handedOn) {
            return MHD_YES;
        }
        if (request.refusal && !request.upload) {
            return AnswerResult(connection, *request.refusal);
        }
        return request.kind == BodyRequest::Kind::Input ? DeliverInput(connection, request)
                                                        : FinishUpload(connection, request);
    }

    // Takes a piece of a body as it arrives, counting it against the cap
    // whatever the framing (a length, or chunks). False cuts the connection.
    static bool TakePiece(BodyRequest& request, std::span<const uint8_t> piece) {
        request.received += piece.size();
        if (request.refusal) {
            return request.received <= request.cap + kMaxDroppedBytes;
        }
        if (request.received > request.cap) {
            request.refusal = request.kind == BodyRequest::Kind::Input
                                  ? DisplayResult{413, "body too large"}
                                  : DisplayResult{413, "The file is too large to open."};
            // A file cut short is never finished: it leaves nothing behind.
            request.upload.reset();
            request.body.clear();
            request.body.shrink_to_fit();
            return true;
        }
        if (request.kind == BodyRequest::Kind::Input) {
            request.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        } else if (!request.upload->Write(piece)) {
            // Finish says why.
            request.refusal = DisplayResult{};
        }
        return true;
    }

    MHD_Result DeliverInput(MHD_Connection* connection, BodyRequest& request) {
        request.action = ParseInputAction(request.body);
        request.body.clear();
        if (request.action.is_discarded()) {
            return Refuse(connection, 400, "an action is a JSON object with a string \"type\"");
        }
        const std::shared_ptr<DisplayInputHandler> handler = owner.inputHandler_.Get();
        if (!handler) {
            return Refuse(connection, 503, "no one takes actions");
        }
        DisplayServer& display = owner;
        const bool posted = worker.Post(connection, request, [&display, &request, handler] {
            try {
                std::lock_guard delivering(display.deliveryMutex_);
                return (*handler)(request.action);
            } catch (const std::exception& error) {
                DebugPrint("display: the input handler failed: %s\n", error.what());
                return DisplayResult{500, "the action failed"};
            }
        });
        return posted ? MHD_YES : Refuse(connection, 503, "Orvella is ending.");
    }

    MHD_Result FinishUpload(MHD_Connection* connection, BodyRequest& request) {
        DisplayServer& display = owner;
        const bool posted = worker.Post(connection, request, [&display, &request] {
            try {
                std::lock_guard delivering(display.deliveryMutex_);
                return request.upload->Finish();
            } catch (const std::exception& error) {
                DebugPrint("display: the upload handler failed: %s\n", error.what());
                return DisplayResult{500, "The file could not be opened."};
            }
        });
        return posted ? MHD_YES : Refuse(connection, 503, "Orvella is ending.");
    }
};

bool DisplayServer::Serving::Listen(int fd) {
    // One thread polls every connection (epoll): idle and slow ones cost no
    // thread. Event streams and requests that wait for the worker are
    // suspended meanwhile.
    daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr,
        nullptr, &Serving::Access, this, MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_LIMIT,
        kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, &Serving::Completed, this, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_END);
    return daemon != nullptr;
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
        int fd = -1;
        if (options.port == 0) {
            fd = OpenListener(0);
        } else {
            const int attempts = std::max(options.portAttempts, 1);
            for (int i = 0; i < attempts && options.port + i <= 65535 && fd < 0; ++i) {
                fd = OpenListener(static_cast<uint16_t>(options.port + i));
            }
        }
        if (fd < 0) {
            DebugPrint("display: no port to listen on from %u\n", unsigned{options.port});
            return false;
        }
        serving->port = LocalPort(fd);
        state_.Open();
        serving->pump.Start();
        serving->worker.Start();
        if (serving->port == 0 || !serving->Listen(fd)) {
            close(fd);
            serving->pump.Stop();
            serving->worker.Stop();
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
    // Streams first, each with its end; then nothing may stay suspended, or
    // the library could not close its connection.
    state_.Close();
    serving->pump.WaitForStreamsToEnd(kStreamEndWait);
    serving->stopping = true;
    serving->pump.Stop();
    serving->worker.Stop();
    MHD_stop_daemon(serving->daemon);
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
