#include "display/display_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "display/embedded_assets.h"
#include "display/event_stream_reader.h"

namespace orvella {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing::EventStreamReader;

constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The headers of every answer, refusals included.
void ExpectSecurityHeaders(const httplib::Response& response, const std::string& what) {
    EXPECT_EQ(response.get_header_value("Content-Security-Policy"), kContentSecurityPolicy) << what;
    EXPECT_EQ(response.get_header_value("X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(response.get_header_value("Referrer-Policy"), "no-referrer") << what;
    EXPECT_EQ(response.get_header_value("Cache-Control"), "no-store") << what;
}

class DisplayServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.SetInputHandler([this](const json& action) {
            std::lock_guard lock(mutex_);
            actions_.push_back(action);
            return DisplayResult{};
        });
        ASSERT_TRUE(server_.Start(DisplayOptions{.port = 0, .portAttempts = 1}));
        port_ = server_.Port();
        token_ = testing::TokenOf(server_.Address());
        ASSERT_EQ(token_.size(), 32u);
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(5s);
        return client;
    }
    std::string Cookie() const { return testing::TokenCookie(port_, token_); }
    httplib::Headers PageHeaders() const { return {{"Cookie", Cookie()}}; }

    // Posts `body` as the page would.
    int PostInput(const std::string& body, const std::string& type = "application/json") {
        auto result = Client().Post("/input", PageHeaders(), body, type);
        return result ? result->status : -1;
    }
    std::vector<json> Actions() {
        std::lock_guard lock(mutex_);
        return actions_;
    }

    DisplayServer server_;
    uint16_t port_ = 0;
    std::string token_;
    std::mutex mutex_;
    std::vector<json> actions_;
};

std::string Substitute(std::string text, uint16_t port, const std::string& token) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{port}", std::to_string(port)},
                            {"{token}", token}}) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

TEST_F(DisplayServerTest, RefusesEveryRequestWithoutTheTokenFromTheRightHostAndOrigin) {
    const std::string cookie = "orvella_token_{port}={token}";
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const std::string zeros(32, '0');
    const Case cases[] = {
        {"page without token", "GET", "/", {}, 403},
        {"page with a wrong token", "GET", "/?token=" + zeros, {}, 403},
        {"page with a cut token", "GET", "/?token={token}x", {}, 403},
        {"page with the token", "GET", "/?token={token}", {}, 200},
        {"page with the cookie", "GET", "/", {{"Cookie", cookie}}, 200},
        {"page with a wrong token and the cookie",
         "GET",
         "/?token=" + zeros,
         {{"Cookie", cookie}},
         403},
        {"file without cookie", "GET", "/screen.js", {}, 403},
        {"file with the token in its address", "GET", "/screen.js?token={token}", {}, 403},
        {"file with a wrong cookie",
         "GET",
         "/screen.js",
         {{"Cookie", "orvella_token_{port}=" + zeros}},
         403},
        {"file with the cookie of another port",
         "GET",
         "/screen.js",
         {{"Cookie", "orvella_token_1={token}"}},
         403},
        {"file with the cookie", "GET", "/screen.js", {{"Cookie", cookie}}, 200},
        {"file with the cookie among others",
         "GET",
         "/screen.js",
         {{"Cookie", "a=b; " + cookie + "; c=d"}},
         200},
        {"foreign host", "GET", "/?token={token}", {{"Host", "evil.example:{port}"}}, 403},
        {"foreign host without port", "GET", "/?token={token}", {{"Host", "127.0.0.1"}}, 403},
        {"loopback on another port", "GET", "/?token={token}", {{"Host", "127.0.0.1:1"}}, 403},
        {"localhost by name", "GET", "/?token={token}", {{"Host", "localhost:{port}"}}, 200},
        {"foreign origin",
         "GET",
         "/screen.js",
         {{"Cookie", cookie}, {"Origin", "http://evil.example"}},
         403},
        {"origin on another port",
         "GET",
         "/screen.js",
         {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}},
         403},
        {"null origin", "GET", "/screen.js", {{"Cookie", cookie}, {"Origin", "null"}}, 403},
        {"origin of the other name",
         "GET",
         "/screen.js",
         {{"Cookie", cookie}, {"Origin", "http://localhost:{port}"}},
         403},
        {"own origin",
         "GET",
         "/screen.js",
         {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:{port}"}},
         200},
        {"script of another site",
         "GET",
         "/screen.js",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}},
         403},
        {"script of the page",
         "GET",
         "/screen.js",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}},
         200},
        {"address opened from another site",
         "GET",
         "/?token={token}",
         {{"Sec-Fetch-Site", "cross-site"}},
         200},
        {"stream without cookie", "GET", "/events", {}, 403},
        {"action without cookie", "POST", "/input", {}, 403},
        {"action from a foreign origin",
         "POST",
         "/input",
         {{"Cookie", cookie}, {"Origin", "http://evil.example"}},
         403},
        {"action from another site",
         "POST",
         "/input",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}},
         403},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        for (const auto& [name, value] : c.headers) {
            headers.emplace(name, Substitute(value, port_, token_));
        }
        const std::string path = Substitute(c.path, port_, token_);
        auto client = Client();
        auto result = std::string(c.method) == "GET"
                          ? client.Get(path, headers)
                          : client.Post(path, headers, R"({"type":"command"})", "application/json");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
    }
    EXPECT_TRUE(Actions().empty()) << "a refused action reached the handler";
}

TEST_F(DisplayServerTest, PageLoadSetsTheTokenCookieAndTheSecurityHeaders) {
    auto result = Client().Get("/?token=" + token_);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    ExpectSecurityHeaders(*result, "page");
    EXPECT_EQ(result->get_header_value("Set-Cookie"),
              Cookie() + "; Path=/; HttpOnly; SameSite=Strict");

    auto refused = Client().Get("/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    ExpectSecurityHeaders(*refused, "refusal");
    EXPECT_FALSE(refused->has_header("Set-Cookie"));
}

TEST_F(DisplayServerTest, ServesEveryFileOfThePageWithItsTypeAndTheSecurityHeaders) {
    struct Case {
        const char* name;
        const char* contentType;
    };
    const Case cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"screen.js", "text/javascript; charset=utf-8"},
        {"screen.css", "text/css; charset=utf-8"},
    };
    for (const Case& c : cases) {
        auto result = Client().Get(std::string("/") + c.name, PageHeaders());
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->status, 200) << c.name;
        EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType) << c.name;
        ExpectSecurityHeaders(*result, c.name);
        const EmbeddedAsset* asset = FindEmbeddedAsset(c.name);
        ASSERT_NE(asset, nullptr) << c.name;
        EXPECT_EQ(result->body, std::string(reinterpret_cast<const char*>(asset->bytes.data()),
                                            asset->bytes.size()))
            << c.name;
    }
    auto missing = Client().Get("/missing.js", PageHeaders());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// The page names its script and style sheet: both must be built in, or the
// screen stays blank.
TEST(EmbeddedAssets, EveryFileThePageNamesIsBuiltIn) {
    const EmbeddedAsset* page = FindEmbeddedAsset("index.html");
    ASSERT_NE(page, nullptr);
    const std::string html(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size());
    const std::regex reference(R"re((?:src|href)="([^"]*)")re");
    int named = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
        const std::string target = (*it)[1];
        if (target.starts_with("data:")) {
            continue;
        }
        ++named;
        EXPECT_NE(FindEmbeddedAsset(target), nullptr) << target;
    }
    EXPECT_GE(named, 2);
}

TEST_F(DisplayServerTest, AnyFreePortAndItsAddress) {
    EXPECT_NE(port_, 0);
    std::smatch match;
    const std::string address = server_.Address();
    ASSERT_TRUE(std::regex_match(address, match,
                                 std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]{32})")))
        << address;
    EXPECT_EQ(match[1].str(), std::to_string(port_));
    EXPECT_FALSE(server_.Start(DisplayOptions{.port = 0})) << "started twice";

    server_.Stop();
    EXPECT_FALSE(server_.Running());
    EXPECT_EQ(server_.Address(), "");
    ASSERT_TRUE(server_.Start(DisplayOptions{.port = 0}));
    EXPECT_NE(testing::TokenOf(server_.Address()), token_) << "a new start, a new token";
}

// A listening socket on a free port of 127.0.0.1, like another program's.
class PortHolder {
  public:
    PortHolder() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~PortHolder() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(DisplayServerPorts, TakenPortMovesToTheNextOnlyWhenAllowed) {
    PortHolder taken;
    ASSERT_NE(taken.Port(), 0);
    ASSERT_LT(taken.Port(), 65000);

    DisplayServer exact;
    EXPECT_FALSE(exact.Start(DisplayOptions{.port = taken.Port(), .portAttempts = 1}));
    EXPECT_FALSE(exact.Running());

    DisplayServer moving;
    ASSERT_TRUE(moving.Start(DisplayOptions{.port = taken.Port(), .portAttempts = 4}));
    EXPECT_GT(moving.Port(), taken.Port());
    EXPECT_LT(moving.Port(), taken.Port() + 4);

    // A second server from the same port does not share the first's.
    DisplayServer second;
    ASSERT_TRUE(second.Start(DisplayOptions{.port = taken.Port(), .portAttempts = 8}));
    EXPECT_NE(second.Port(), moving.Port());
    EXPECT_GT(second.Port(), taken.Port());
}

TEST_F(DisplayServerTest, StreamStartsWithTheWholeState) {
    server_.State().Set(1, json{{"caption", "Orvella"}});
    server_.State().Set(7, "Done");
    server_.State().Set(8, "gone");
    server_.State().Remove(8);
    EventStreamReader reader(port_, token_);
    ASSERT_TRUE(reader.WaitForBatches(1)) << reader.Text();
    const json first = reader.Batches()[0];
    EXPECT_EQ(first, (json{{"full", true},
                           {"version", server_.State().Version()},
                           {"set", {{"1", {{"caption", "Orvella"}}}, {"7", "Done"}}},
                           {"removed", json::array()}}));
    EXPECT_TRUE(reader.Text().starts_with("retry: ")) << reader.Text();
}

// A window's text that is not UTF-8 must not cost the page its whole stream.
TEST_F(DisplayServerTest, TextThatIsNotUtf8ReachesThePageReplaced) {
    server_.State().Set(1, json{{"text", "caf\xe9"}});
    EventStreamReader reader(port_, token_);
    ASSERT_TRUE(reader.WaitForBatches(1)) << reader.Text();
    EXPECT_EQ(reader.Batches()[0]["set"]["1"]["text"], "caf\ufffd");
}

TEST_F(DisplayServerTest, TenThousandChangesArriveAsFewBatchesEndingWithTheLast) {
    EventStreamReader reader(port_, token_);
    ASSERT_TRUE(reader.WaitForBatches(1));

    constexpr int kChanges = 10000;
    const auto start = Clock::now();
    for (int i = 0; i < kChanges; ++i) {
        server_.State().Set(5, json{{"text", "Received " + std::to_string(i)}, {"n", i}});
        if (i % 100 == 99) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(reader.WaitUntil([](const std::vector<json>& batches) {
        const json& set = batches.back().at("set");
        return set.contains("5") && set["5"]["n"] == kChanges - 1;
    })) << "the last value never arrived";
    const auto elapsed = Clock::now() - start;

    const std::vector<json> batches = reader.Batches();
    const long later = static_cast<long>(batches.size()) - 1;
    EXPECT_LE(later, elapsed / kScreenFrameInterval + 10) << "batches not held to one a frame";
    int previous = -1;
    for (size_t i = 1; i < batches.size(); ++i) {
        EXPECT_FALSE(batches[i]["full"].get<bool>());
        const int n = batches[i]["set"]["5"]["n"];
        EXPECT_GT(n, previous) << "an older value after a newer one";
        previous = n;
    }
}

TEST_F(DisplayServerTest, SecondClientGetsTheWholeCurrentState) {
    ScreenState& state = server_.State();
    state.Set(1, "one");
    state.Set(2, "two");
    EventStreamReader first(port_, token_);
    ASSERT_TRUE(first.WaitForBatches(1));
    state.Set(1, "one again");
    state.Remove(2);
    state.Set(3, json{{"three", 3}});
    const std::map<std::string, json> expected = {{"1", "one again"}, {"3", {{"three", 3}}}};
    ASSERT_TRUE(first.WaitUntil([&](const std::vector<json>& batches) {
        return testing::ApplyBatches(batches) == expected;
    }));

    EventStreamReader second(port_, token_);
    ASSERT_TRUE(second.WaitForBatches(1));
    const json whole = second.Batches()[0];
    EXPECT_TRUE(whole["full"].get<bool>());
    EXPECT_EQ(testing::ApplyBatches({whole}), expected);
}

// Each page is told that the program has ended, so that it stops
// reconnecting to a server that is gone.
TEST_F(DisplayServerTest, StopEndsOpenStreamsPromptlyWithTheirEndedEvent) {
    EventStreamReader first(port_, token_);
    EventStreamReader second(port_, token_);
    ASSERT_TRUE(first.WaitForBatches(1));
    ASSERT_TRUE(second.WaitForBatches(1));
    const auto start = Clock::now();
    server_.Stop();
    EXPECT_LT(Clock::now() - start, 2500ms);
    for (EventStreamReader* reader : {&first, &second}) {
        int status = 0;
        EXPECT_TRUE(reader->WaitForEnd(1s, status));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(reader->NamedEvents(), std::vector<std::string>{"ended"});
        EXPECT_EQ(reader->Batches().size(), 1u);
    }
}

TEST_F(DisplayServerTest, ImagesComeOnlyFromTheProviderAndOnlyToThePage) {
    const auto bmp =
        std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'B', 'M', 0, 7});
    server_.SetImageProvider([bmp](ScreenEntryId window, uint32_t cookie) {
        return window == 42 && cookie == 3 ? bmp : nullptr;
    });
    const struct {
        const char* path;
        bool withCookie;
        int status;
    } cases[] = {
        {"/image/42/3", true, 200},
        {"/image/42/3?v=9", true, 200},
        {"/image/42/3", false, 403},
        {"/image/42/4", true, 404},
        {"/image/41/3", true, 404},
        {"/image/42/99999999999", true, 404},
        {"/image/184467440737095516160/3", true, 404},
        {"/image/42", true, 404},
        {"/image/42/3/", true, 404},
        {"/image/-42/3", true, 404},
    };
    for (const auto& c : cases) {
        auto result = Client().Get(c.path, c.withCookie ? PageHeaders() : httplib::Headers{});
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(result->get_header_value("Content-Type"), "image/bmp");
            EXPECT_EQ(result->body, std::string("BM\0\7", 4));
        }
    }
    server_.SetImageProvider(nullptr);
    auto result = Client().Get("/image/42/3", PageHeaders());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

TEST_F(DisplayServerTest, ActionsReachTheHandlerAsSent) {
    const json actions[] = {
        {{"type", "command"}, {"id", 3}},
        {{"type", "link"}, {"target", "/Sampler/"}, {"data", nullptr}},
        {{"type", "title"}, {"text", "Caf\u00e9 \u2603"}},
    };
    for (const json& action : actions) {
        EXPECT_EQ(PostInput(action.dump()), 204) << action;
    }
    EXPECT_EQ(PostInput(actions[0].dump(), "application/json; charset=utf-8"), 204);
    const std::vector<json> received = Actions();
    ASSERT_EQ(received.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i], actions[i]);
    }
}

TEST_F(DisplayServerTest, RefusesMalformedOrOversizedActions) {
    const std::string padding(kMaxDisplayInputBytes, 'a');
    std::string deep = R"({"type":"x","v":)";
    for (int i = 0; i < 40; ++i) {
        deep += "[";
    }
    deep += std::string(40, ']') + "}";
    struct Case {
        const char* name;
        std::string body;
        std::string type;
        int status;
    };
    const Case cases[] = {
        {"cut off", R"({"type":"command")", "application/json", 400},
        {"not JSON", "type=command", "application/json", 400},
        {"an array", R"([{"type":"command"}])", "application/json", 400},
        {"no type", R"({"id":3})", "application/json", 400},
        {"a type that is no text", R"({"type":3})", "application/json", 400},
        {"bad UTF-8", "{\"type\":\"\xff\"}", "application/json", 400},
        {"nested too deep", deep, "application/json", 400},
        {"a form's body", R"({"type":"command"})", "application/x-www-form-urlencoded", 415},
        {"one byte over the cap", R"({"type":"x","pad":")" + padding + "\"}", "application/json",
         413},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PostInput(c.body, c.type), c.status) << c.name;
    }
    EXPECT_TRUE(Actions().empty());

    // Exactly at the cap is taken.
    const std::string head = R"({"type":"x","pad":")";
    const std::string atCap =
        head + std::string(kMaxDisplayInputBytes - head.size() - 2, 'a') + "\"}";
    ASSERT_EQ(atCap.size(), kMaxDisplayInputBytes);
    EXPECT_EQ(PostInput(atCap), 204);
}

// Sends `request` on a new connection and returns the head of the reply
// (status line and headers) if it comes within `wait`.
std::string ExchangeRaw(uint16_t port, const std::string& request, std::chrono::milliseconds wait) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        const auto deadline = Clock::now() + wait;
        char buffer[4096];
        timeval timeout{0, 50'000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        while (Clock::now() < deadline && reply.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got == 0) {
                break;
            }
            if (got > 0) {
                reply.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    close(fd);
    return reply;
}

// A body without a length would be read whole by the library, past any cap.
// The request goes out in one write, so that the refusal, which comes before
// the body is read, never races the client still sending it.
TEST_F(DisplayServerTest, RefusesAChunkedAction) {
    const std::string body = R"({"type":"command"})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    const std::string request = "POST /input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nCookie: " + Cookie() +
                                "\r\nContent-Type: application/json\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" +
                                size + "\r\n" + body + "\r\n0\r\n\r\n";
    const std::string reply = ExchangeRaw(port_, request, 1500ms);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 411")) << reply;
    EXPECT_TRUE(Actions().empty());
}

// A body announced over the cap is refused at once, not read (nor waited for).
TEST_F(DisplayServerTest, RefusesAnOversizedActionBeforeReadingIt) {
    const std::string head = "POST /input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nCookie: " + Cookie() +
                             "\r\nContent-Type: application/json\r\nContent-Length: ";
    for (const char* length : {"65537", "100000000000000000000000"}) {
        const auto start = Clock::now();
        const std::string reply = ExchangeRaw(port_, head + length + "\r\n\r\n{", 1500ms);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << length << ": " << reply;
        EXPECT_LT(Clock::now() - start, 1000ms) << length;
    }
    EXPECT_TRUE(Actions().empty());
}

TEST_F(DisplayServerTest, ActionWithoutAWorkingHandlerIsNotReportedAsTaken) {
    server_.SetInputHandler(nullptr);
    EXPECT_EQ(PostInput(R"({"type":"command"})"), 503);
    server_.SetInputHandler(
        [](const json&) -> DisplayResult { throw std::runtime_error("no window"); });
    EXPECT_EQ(PostInput(R"({"type":"command"})"), 500);
    std::atomic<int> taken = 0;
    server_.SetInputHandler([&taken](const json&) {
        ++taken;
        return DisplayResult{};
    });
    EXPECT_EQ(PostInput(R"({"type":"command"})"), 204);
    EXPECT_EQ(taken, 1);
    server_.SetInputHandler([](const json&) {
        return DisplayResult{404, "The window is no longer shown."};
    });
    EXPECT_EQ(PostInput(R"({"type":"command"})"), 404);
}

// What an upload handler was given.
struct ReceivedUpload {
    ScreenEntryId window = 0;
    std::string name;
    std::string bytes;
    bool whole = false;
};

// Keeps what it is given in `received` once it is finished.
class RecordingUpload final : public DisplayUpload {
  public:
    RecordingUpload(ReceivedUpload upload, std::mutex& mutex, std::vector<ReceivedUpload>& received)
        : upload_(std::move(upload)), mutex_(mutex), received_(received) {}
    bool Write(std::span<const uint8_t> piece) override {
        upload_.bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
    DisplayResult Finish() override {
        upload_.whole = true;
        std::lock_guard lock(mutex_);
        received_.push_back(upload_);
        return {};
    }

  private:
    ReceivedUpload upload_;
    std::mutex& mutex_;
    std::vector<ReceivedUpload>& received_;
};

// An upload handler that counts its calls and refuses every upload.
DisplayUploadHandler CountingRefusal(std::atomic<int>& calls) {
    return [&calls](ScreenEntryId, std::string_view, DisplayResult& refusal) {
        ++calls;
        refusal = {409, "The file dialog did not take the file."};
        return std::unique_ptr<DisplayUpload>();
    };
}

TEST_F(DisplayServerTest, UploadsReachTheHandlerWholeWithTheirWindowAndName) {
    std::mutex mutex;
    std::vector<ReceivedUpload> received;
    server_.SetUploadHandler([&](ScreenEntryId window, std::string_view name, DisplayResult&) {
        return std::make_unique<RecordingUpload>(
            ReceivedUpload{window, std::string(name), {}, false}, mutex, received);
    });
    // Larger than an action may be, and every byte value.
    std::string bytes;
    for (size_t i = 0; i < 3 * kMaxDisplayInputBytes; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    auto result = Client().Post("/upload/42?name=City%20Guide%2B%2F.pqa", PageHeaders(), bytes,
                                "application/octet-stream");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, 42u);
    EXPECT_EQ(received[0].name, "City Guide+/.pqa");
    EXPECT_TRUE(received[0].whole);
    EXPECT_EQ(received[0].bytes, bytes);

    // The handler's refusal reaches the page with its reason.
    std::atomic<int> refusals = 0;
    server_.SetUploadHandler(CountingRefusal(refusals));
    result = Client().Post("/upload/42?name=a.pqa", PageHeaders(), "x", "application/octet-stream");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 409);
    EXPECT_EQ(result->body, "The file dialog did not take the file.\n");
}

TEST_F(DisplayServerTest, RefusesUploadsThatAreNotThePagesOwnOrNotWellFormed) {
    std::atomic<int> calls = 0;
    server_.SetUploadHandler(CountingRefusal(calls));
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
        std::string type;
        int status;
    };
    const Case cases[] = {
        {"without the cookie", "/upload/1?name=a.pqa", {}, "application/octet-stream", 403},
        {"from a foreign origin",
         "/upload/1?name=a.pqa",
         {{"Cookie", Cookie()}, {"Origin", "http://evil.example"}},
         "application/octet-stream",
         403},
        {"a form's body", "/upload/1?name=a.pqa", PageHeaders(), "multipart/form-data", 415},
        {"without a name", "/upload/1", PageHeaders(), "application/octet-stream", 400},
        {"with two names", "/upload/1?name=a&name=b", PageHeaders(), "application/octet-stream",
         400},
        {"a window that is no number", "/upload/x?name=a", PageHeaders(),
         "application/octet-stream", 404},
    };
    for (const Case& c : cases) {
        auto result = Client().Post(c.path, c.headers, "bytes", c.type);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
    }
    EXPECT_EQ(calls, 0);

    server_.SetUploadHandler(nullptr);
    auto result = Client().Post("/upload/1?name=a", PageHeaders(), "x", "application/octet-stream");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 503);
}

// A file over the cap, or of no stated length, is refused before a byte of
// it is read.
TEST_F(DisplayServerTest, RefusesAnOversizedOrUnmeasuredUploadBeforeReadingIt) {
    std::atomic<int> calls = 0;
    server_.SetUploadHandler(CountingRefusal(calls));
    const std::string head =
        "POST /upload/1?name=a.pqa HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nCookie: " + Cookie() + "\r\nContent-Type: application/octet-stream\r\n";
    const struct {
        std::string headers;
        const char* status;
    } cases[] = {
        {"Content-Length: " + std::to_string(kMaxDisplayUploadBytes + 1) + "\r\n", "413"},
        {"", "411"},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        const std::string reply = ExchangeRaw(port_, head + c.headers + "\r\nPQA", 1500ms);
        EXPECT_TRUE(reply.starts_with(std::string("HTTP/1.1 ") + c.status)) << reply;
        EXPECT_LT(Clock::now() - start, 1000ms) << c.status;
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace orvella
