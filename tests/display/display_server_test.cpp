/*
 * Exercises the display server over real HTTP on 127.0.0.1. Each fixture test starts a fresh
 * server on a free port, takes its token from the address, and talks to it through httplib
 * clients, raw sockets or EventStreamReader. The fixture's input handler records every action
 * under a mutex, so a test can compare what reached the handler with what was sent or refused. The
 * cases cover who may fetch what, the headers on every answer, the built-in page files, the state
 * stream, images, actions, uploads, caps on headers and bodies, and that slow peers or a waiting
 * handler block no other request.
 */
#include "display/display_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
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

// Compared as one whole string, so any change to the policy the server sends must be made here
// too, word for word and in the same order.
constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The headers of every answer, refusals included.
void ExpectSecurityHeaders(const httplib::Response& response, const std::string& what) {
    // Called for refusals as well as successes, so these headers are expected on 403 answers too;
    // `what` names the case in each failure message.
    EXPECT_EQ(response.get_header_value("Content-Security-Policy"), kContentSecurityPolicy) << what;
    EXPECT_EQ(response.get_header_value("X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(response.get_header_value("Referrer-Policy"), "no-referrer") << what;
    EXPECT_EQ(response.get_header_value("Cache-Control"), "no-store") << what;
}

// Each test gets its own started server, so port, token and recorded actions never carry over from
// one test to the next.
class DisplayServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler runs on a server thread while the test thread reads Actions(), hence the
        // lock; a default DisplayResult is what the tests expect to turn into a 204.
        server_.SetInputHandler([this](const json& action) {
            std::lock_guard lock(mutex_);
            actions_.push_back(action);
            return DisplayResult{};
        });
        // Port 0 with one attempt lets the system choose a free port with no retry; the ASSERT in
        // SetUp ends the test before its body runs if the start fails.
        ASSERT_TRUE(server_.Start(DisplayOptions{.port = 0, .portAttempts = 1}));
        port_ = server_.Port();
        token_ = testing::TokenOf(server_.Address());
        // The length matches the 32 hex digits that AnyFreePortAndItsAddress expects in the
        // address.
        ASSERT_EQ(token_.size(), 32u);
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(5s);
        return client;
    }
    std::string Bearer() const { return testing::BearerOf(token_); }
    httplib::Headers PageHeaders() const { return {{"Authorization", Bearer()}}; }

    // Posts `body` as the page would.
    int PostInput(const std::string& body, const std::string& type = "application/json") {
        auto result = Client().Post("/input", PageHeaders(), body, type);
        // -1 when no answer came back at all, a value no expected status can equal.
        return result ? result->status : -1;
    }
    std::vector<json> Actions() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers can inspect it without holding the lock while the handler may
        // still be appending.
        return actions_;
    }

    DisplayServer server_;
    uint16_t port_ = 0;
    std::string token_;
    std::mutex mutex_;
    std::vector<json> actions_;
};

// Replaces every `{port}` and `{token}` in the text; the case tables keep these placeholders
// because port and token are known only after SetUp. For example, with port 8080
// "localhost:{port}" becomes "localhost:8080", and "Bearer {token}" becomes "Bearer " followed by
// the token.
std::string Substitute(std::string text, uint16_t port, const std::string& token) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{port}", std::to_string(port)},
                            {"{token}", token}}) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// The page and its files hold no secret and are served to any request from
// the right host and origin; the stream, the actions and the images need the
// token as a bearer credential. No answer sets a cookie: a cookie would go
// to every other server on 127.0.0.1, whatever its port.
TEST_F(DisplayServerTest,
       ServesThePageToAnyoneAndTheRestOnlyWithTheTokenFromTheRightHostAndOrigin) {
    // Every window and cookie yields an image, so in the image cases below the token and the
    // request checks alone decide the status.
    server_.SetImageProvider([](ScreenEntryId, uint32_t) {
        return std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'B', 'M'});
    });
    // Appending "x" to this gives a token with one character too many.
    const std::string bearer = "Bearer {token}";
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const std::string zeros(32, '0');
    const Case cases[] = {
        {"page without token", "GET", "/", {}, 200},
        {"page with a wrong token in its address", "GET", "/?token=" + zeros, {}, 200},
        {"file without token", "GET", "/main.js", {}, 200},
        {"sanitiser without token", "GET", "/purify.min.js", {}, 200},
        {"foreign host", "GET", "/", {{"Host", "evil.example:{port}"}}, 403},
        {"foreign host without port", "GET", "/", {{"Host", "127.0.0.1"}}, 403},
        {"loopback on another port", "GET", "/", {{"Host", "127.0.0.1:1"}}, 403},
        {"localhost by name", "GET", "/", {{"Host", "localhost:{port}"}}, 200},
        {"foreign origin", "GET", "/main.js", {{"Origin", "http://evil.example"}}, 403},
        {"origin on another port", "GET", "/main.js", {{"Origin", "http://127.0.0.1:1"}}, 403},
        {"null origin", "GET", "/main.js", {{"Origin", "null"}}, 403},
        {"origin of the other name",
         "GET",
         "/main.js",
         {{"Origin", "http://localhost:{port}"}},
         403},
        {"own origin", "GET", "/main.js", {{"Origin", "http://127.0.0.1:{port}"}}, 200},
        {"script of another site", "GET", "/main.js", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"script of the page", "GET", "/main.js", {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"address opened from another site", "GET", "/", {{"Sec-Fetch-Site", "cross-site"}}, 200},
        {"stream without token", "GET", "/events", {}, 403},
        {"stream with the token in its address", "GET", "/events?token={token}", {}, 403},
        {"stream with a wrong token",
         "GET",
         "/events",
         {{"Authorization", "Bearer " + zeros}},
         403},
        {"stream with a cut token", "GET", "/events", {{"Authorization", bearer + "x"}}, 403},
        {"stream with the token as a cookie",
         "GET",
         "/events",
         {{"Cookie", "orvella_token_{port}={token}"}},
         403},
        {"stream with the token in another scheme",
         "GET",
         "/events",
         {{"Authorization", "Basic {token}"}},
         403},
        {"stream with the token twice",
         "GET",
         "/events",
         {{"Authorization", bearer}, {"Authorization", bearer}},
         403},
        {"stream from another site",
         "GET",
         "/events",
         {{"Authorization", bearer}, {"Sec-Fetch-Site", "cross-site"}},
         403},
        {"image without token", "GET", "/image/1/2", {}, 403},
        {"image with the token", "GET", "/image/1/2", {{"Authorization", bearer}}, 200},
        {"image with the token of the other case",
         "GET",
         "/image/1/2",
         {{"Authorization", "bearer {token}"}},
         200},
        {"action without token", "POST", "/input", {}, 403},
        {"action with the token", "POST", "/input", {{"Authorization", bearer}}, 204},
        {"action from a foreign origin",
         "POST",
         "/input",
         {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
         403},
        {"action from another site",
         "POST",
         "/input",
         {{"Authorization", bearer}, {"Sec-Fetch-Site", "cross-site"}},
         403},
        {"action to a foreign host",
         "POST",
         "/input",
         {{"Authorization", bearer}, {"Host", "evil.example:{port}"}},
         403},
    };
    // Placeholders are filled in only now; httplib::Headers is a multimap, so both Authorization
    // entries of the "token twice" case are sent.
    for (const Case& c : cases) {
        httplib::Headers headers;
        for (const auto& [name, value] : c.headers) {
            headers.emplace(name, Substitute(value, port_, token_));
        }
        const std::string path = Substitute(c.path, port_, token_);
        auto client = Client();
        // Each POST carries a well-formed command, so only the request checks decide its status.
        auto result = std::string(c.method) == "GET"
                          ? client.Get(path, headers)
                          : client.Post(path, headers, R"({"type":"command"})", "application/json");
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        ExpectSecurityHeaders(*result, c.name);
        // No answer may set a cookie, whatever its status.
        EXPECT_FALSE(result->has_header("Set-Cookie")) << c.name;
    }
    // Of all the POST cases, only "action with the token" is expected to get past the checks.
    EXPECT_EQ(Actions().size(), 1u) << "a refused action reached the handler";
}

TEST_F(DisplayServerTest, ServesEveryFileOfThePageWithItsTypeAndTheSecurityHeaders) {
    struct Case {
        const char* name;
        const char* contentType;
    };
    const Case cases[] = {
        {"", "text/html; charset=utf-8"},
        {"index.html", "text/html; charset=utf-8"},
        {"main.js", "text/javascript; charset=utf-8"},
        {"screen.css", "text/css; charset=utf-8"},
    };
    for (const Case& c : cases) {
        auto result = Client().Get(std::string("/") + c.name, PageHeaders());
        ASSERT_TRUE(result) << c.name;
        ASSERT_EQ(result->status, 200) << c.name;
        EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType) << c.name;
        ExpectSecurityHeaders(*result, c.name);
        // `*c.name` is false only for the empty name, which maps to the page itself.
        const EmbeddedAsset* asset = FindEmbeddedAsset(*c.name ? c.name : "index.html");
        ASSERT_NE(asset, nullptr) << c.name;
        // The served body must equal the built-in bytes exactly, so no file is altered on the way
        // out.
        EXPECT_EQ(result->body, std::string(reinterpret_cast<const char*>(asset->bytes.data()),
                                            asset->bytes.size()))
            << c.name;
    }
    // A name with no built-in file is 404 even with the token.
    auto missing = Client().Get("/missing.js", PageHeaders());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// A view over the asset's bytes, with no copy; it stays valid only as long as the asset does.
std::string_view TextOf(const EmbeddedAsset& asset) {
    return {reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()};
}

// The page names its script and style sheet, and each module of the script
// imports others: all must be built in, or the screen stays blank.
TEST(EmbeddedAssets, EveryFileThePageNamesIsBuiltIn) {
    const EmbeddedAsset* page = FindEmbeddedAsset("index.html");
    ASSERT_NE(page, nullptr);
    const std::string html(TextOf(*page));
    // Captures the value of each double-quoted src or href attribute; single-quoted or unquoted
    // attributes are not matched.
    const std::regex reference(R"re((?:src|href)="([^"]*)")re");
    int named = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
        const std::string target = (*it)[1];
        // A data: address is inline content, not a file the server must hold.
        if (target.starts_with("data:")) {
            continue;
        }
        ++named;
        EXPECT_NE(FindEmbeddedAsset(target), nullptr) << target;
    }
    // At least the script and the style sheet, so an empty match cannot pass silently.
    EXPECT_GE(named, 2);

    // `import ... from "./x.js"`, `export ... from "./x.js"`, `import "./x.js"`
    // and `import("./x.js")`: a module is found beside the one that names it.
    const std::regex import(R"re((?:\bfrom|\bimport)\s*\(?\s*["']([^"']*)["'])re");
    int imported = 0;
    for (const EmbeddedAsset& asset : EmbeddedAssets()) {
        if (!asset.name.ends_with(".js")) {
            continue;
        }
        const std::string script(TextOf(asset));
        for (std::sregex_iterator it(script.begin(), script.end(), import), end; it != end; ++it) {
            const std::string specifier = (*it)[1];
            ++imported;
            // Only "./" specifiers resolve to a file beside the importing one; substr(2) turns
            // "./b.js" into the asset name "b.js".
            if (!specifier.starts_with("./")) {
                ADD_FAILURE() << asset.name << " imports " << specifier << ", not a file beside it";
                continue;
            }
            EXPECT_NE(FindEmbeddedAsset(std::string_view(specifier).substr(2)), nullptr)
                << asset.name << " imports " << specifier;
        }
    }
    // Guards against a regex that matches nothing and so checks nothing.
    EXPECT_GT(imported, 0) << "the page's script imports no module";
}

TEST_F(DisplayServerTest, AnyFreePortAndItsAddress) {
    EXPECT_NE(port_, 0);
    std::smatch match;
    const std::string address = server_.Address();
    // Expected shape: loopback host, the chosen port, and the token as 32 lowercase hex digits in
    // the query.
    ASSERT_TRUE(std::regex_match(address, match,
                                 std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]{32})")))
        << address;
    EXPECT_EQ(match[1].str(), std::to_string(port_));
    // A second Start while running is refused.
    EXPECT_FALSE(server_.Start(DisplayOptions{.port = 0})) << "started twice";

    // Stop clears both Running and the address, and a later Start works again with a fresh token.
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
        // `address.sin_port` is left at 0 by the value-initialisation above, which is what asks
        // the kernel for any free port.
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
    // Keeps taken+4 and taken+8 well inside the 16-bit port range.
    ASSERT_LT(taken.Port(), 65000);

    DisplayServer exact;
    // One attempt means only the given port is tried, so a taken port ends the start.
    EXPECT_FALSE(exact.Start(DisplayOptions{.port = taken.Port(), .portAttempts = 1}));
    EXPECT_FALSE(exact.Running());

    DisplayServer moving;
    // With four attempts the server is expected to move upward: if the taken port were 50000, it
    // would land on 50001, 50002 or 50003.
    ASSERT_TRUE(moving.Start(DisplayOptions{.port = taken.Port(), .portAttempts = 4}));
    EXPECT_GT(moving.Port(), taken.Port());
    EXPECT_LT(moving.Port(), taken.Port() + 4);

    // A second server from the same port does not share the first's.
    DisplayServer second;
    // The second server starts from the same taken port while `moving` still holds its own, so it
    // must step past both.
    ASSERT_TRUE(second.Start(DisplayOptions{.port = taken.Port(), .portAttempts = 8}));
    EXPECT_NE(second.Port(), moving.Port());
    EXPECT_GT(second.Port(), taken.Port());
}

TEST_F(DisplayServerTest, StreamStartsWithTheWholeState) {
    // Entries are set and one is removed before the stream opens, so the first batch has to
    // reflect the state at that moment, not the history of changes.
    server_.State().Set(1, json{{"caption", "Orvella"}});
    server_.State().Set(7, "Done");
    server_.State().Set(8, "gone");
    server_.State().Remove(8);
    EventStreamReader reader(port_, token_);
    ASSERT_TRUE(reader.WaitForBatches(1)) << reader.Text();
    const json first = reader.Batches()[0];
    // A full batch lists every live entry under its id as a string key, with an empty removed
    // list; entry 8 is absent because it was removed before the snapshot, and the version is the
    // state's current one.
    EXPECT_EQ(first, (json{{"full", true},
                           {"version", server_.State().Version()},
                           {"set", {{"1", {{"caption", "Orvella"}}}, {"7", "Done"}}},
                           {"removed", json::array()}}));
    // The stream is expected to open with a reconnection delay field before any data.
    EXPECT_TRUE(reader.Text().starts_with("retry: ")) << reader.Text();
}

// A window's text that is not UTF-8 must not cost the page its whole stream.
TEST_F(DisplayServerTest, TextThatIsNotUtf8ReachesThePageReplaced) {
    // The lone byte 0xE9 is not valid UTF-8; the test expects it as U+FFFD rather than a broken or
    // lost stream.
    server_.State().Set(1, json{{"text", "caf\xe9"}});
    EventStreamReader reader(port_, token_);
    ASSERT_TRUE(reader.WaitForBatches(1)) << reader.Text();
    EXPECT_EQ(reader.Batches()[0]["set"]["1"]["text"], "caf\ufffd");
}

// Ten thousand updates to one entry, with a 10 ms pause every hundred, so about a second passes;
// the server is expected to merge them into batches.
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
    // Waits until the newest batch carries the final value, n equal to 9999.
    ASSERT_TRUE(reader.WaitUntil([](const std::vector<json>& batches) {
        const json& set = batches.back().at("set");
        return set.contains("5") && set["5"]["n"] == kChanges - 1;
    })) << "the last value never arrived";
    const auto elapsed = Clock::now() - start;

    const std::vector<json> batches = reader.Batches();
    const long later = static_cast<long>(batches.size()) - 1;
    // At most one batch per frame interval of elapsed time, plus a slack of ten.
    EXPECT_LE(later, elapsed / kScreenFrameInterval + 10) << "batches not held to one a frame";
    int previous = -1;
    // Every batch after the first is a change, not a full state, and each must carry entry 5 with
    // a larger n than the one before: values may be skipped but never arrive out of order.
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
    // The first reader gets the full state and then changes; ApplyBatches folds all of them into a
    // map from id to value.
    EventStreamReader first(port_, token_);
    ASSERT_TRUE(first.WaitForBatches(1));
    state.Set(1, "one again");
    state.Remove(2);
    state.Set(3, json{{"three", 3}});
    const std::map<std::string, json> expected = {{"1", "one again"}, {"3", {{"three", 3}}}};
    ASSERT_TRUE(first.WaitUntil([&](const std::vector<json>& batches) {
        return testing::ApplyBatches(batches) == expected;
    }));

    // A reader that opens later must get one full batch equal to what the first reader folded
    // together, with entry 2 gone and entry 1 updated.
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
    // Stop must return promptly even with two streams open.
    const auto start = Clock::now();
    server_.Stop();
    EXPECT_LT(Clock::now() - start, 2500ms);
    // Each stream is expected to close with status 200, carry exactly one named event, "ended",
    // and no batch beyond its first.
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
    // Only window 42 with cookie 3 has an image; every other pair yields null.
    server_.SetImageProvider([bmp](ScreenEntryId window, uint32_t cookie) {
        return window == 42 && cookie == 3 ? bmp : nullptr;
    });
    const struct {
        const char* path;
        bool withToken;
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
        auto result = Client().Get(c.path, c.withToken ? PageHeaders() : httplib::Headers{});
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(result->get_header_value("Content-Type"), "image/bmp");
            EXPECT_EQ(result->body, std::string("BM\0\7", 4));
        }
    }
    // With no provider set, every image is 404.
    server_.SetImageProvider(nullptr);
    auto result = Client().Get("/image/42/3", PageHeaders());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

TEST_F(DisplayServerTest, ActionsReachTheHandlerAsSent) {
    // Covers nulls and non-ASCII text, which must reach the handler unchanged.
    const json actions[] = {
        {{"type", "command"}, {"id", 3}},
        {{"type", "link"}, {"target", "/Sampler/"}, {"data", nullptr}},
        {{"type", "title"}, {"text", "Caf\u00e9 \u2603"}},
    };
    for (const json& action : actions) {
        EXPECT_EQ(PostInput(action.dump()), 204) << action;
    }
    // A charset parameter on the JSON type is accepted too; this fourth action repeats actions[0].
    EXPECT_EQ(PostInput(actions[0].dump(), "application/json; charset=utf-8"), 204);
    const std::vector<json> received = Actions();
    ASSERT_EQ(received.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i], actions[i]);
    }
}

TEST_F(DisplayServerTest, RefusesMalformedOrOversizedActions) {
    // Padding of exactly the cap inside a JSON wrapper gives a body 21 bytes over it.
    const std::string padding(kMaxDisplayInputBytes, 'a');
    std::string deep = R"({"type":"x","v":)";
    // Forty nested arrays inside one action; the test expects this depth to be refused.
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
    // Each case is expected to be refused with the status given, and none of them may reach the
    // handler.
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
    // The 19-byte head, the filler and the closing two bytes add up to the cap exactly; with a cap
    // of 100, for example, the filler would be 79 bytes.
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
        // Reading stops at the blank line that ends the head, so only the status line and headers
        // are kept, never the body.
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

// `body` in chunks of at most `piece` bytes, ending with the last chunk.
std::string Chunked(const std::string& body, size_t piece) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        out += std::string(size) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The cap counts a body's bytes as they arrive, however it is framed; a body
// that would need inflating is refused, since the cap would count its
// compressed bytes. Each request goes out in one write.
TEST_F(DisplayServerTest, CapsActionsAsTheyArriveWhateverTheirFraming) {
    const std::string small = R"({"type":"command"})";
    const std::string big =
        R"({"type":"x","pad":")" + std::string(kMaxDisplayInputBytes, 'a') + "\"}";
    // Sent as is with Content-Encoding gzip; the length of 21 matches the Content-Length header
    // below.
    const std::string gzip(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\x06\x00\x43\xbf\xa6\xa3"
        "\x01\x00\x00\x00",
        21);
    const std::string head = "POST /input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nAuthorization: " + Bearer() +
                             "\r\nContent-Type: application/json\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"chunked", head + chunked + "\r\n" + Chunked(small, 5), "204"},
        {"chunked over the cap", head + chunked + "\r\n" + Chunked(big, 4000), "413"},
        {"chunked over the cap in one chunk", head + chunked + "\r\n" + Chunked(big, big.size()),
         "413"},
        {"gzip", head + "Content-Encoding: gzip\r\nContent-Length: 21\r\n\r\n" + gzip, "415"},
        {"gzip, chunked", head + "Content-Encoding: gzip\r\n" + chunked + "\r\n" + Chunked(gzip, 7),
         "415"},
        {"identity named",
         head + "Content-Encoding: identity\r\n" + chunked + "\r\n" + Chunked(small, 5), "415"},
    };
    for (const auto& c : cases) {
        const std::string reply = ExchangeRaw(port_, c.request, 3000ms);
        EXPECT_TRUE(reply.starts_with(std::string("HTTP/1.1 ") + c.status))
            << c.name << ": " << reply;
    }
    // Only the small chunked case is expected to reach the handler.
    EXPECT_EQ(Actions().size(), 1u);
}

// Headers are refused, with a short answer or by closing the connection,
// once they pass a small bound: before the token is looked at, and without
// reading the rest.
TEST_F(DisplayServerTest, CutsOffAFloodOfHeadersEarly) {
    // 150 short header lines, a count the server is expected to refuse with 431 and the usual
    // headers.
    const std::string lines = [] {
        std::string text;
        for (int i = 0; i < 150; ++i) {
            text += "X-Line-" + std::to_string(i) + ": x\r\n";
        }
        return text;
    }();
    const std::string tooMany = ExchangeRaw(
        port_,
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + lines + "\r\n",
        1500ms);
    EXPECT_TRUE(tooMany.starts_with("HTTP/1.1 431")) << tooMany;
    EXPECT_NE(tooMany.find("Content-Security-Policy"), std::string::npos) << tooMany;

    // Endless header lines: the server stops reading after a few KiB; what
    // the kernel's buffers take on the way is all that goes out.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    timeval timeout{0, 200'000};
    // The 200 ms send timeout makes send fail once the server stops reading and the kernel's
    // buffers are full, which ends the loop below.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
    // 256 MiB to offer in all; the check below allows under 64 MiB to have gone out.
    constexpr size_t kFlood = 256u << 20;
    size_t sent = 0;
    const auto deadline = Clock::now() + 10s;
    while (sent < kFlood && Clock::now() < deadline) {
        const ssize_t put = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (put <= 0) {
            break;
        }
        sent += static_cast<size_t>(put);
    }
    char reply[64] = {};
    timeout = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const ssize_t got = recv(fd, reply, sizeof(reply) - 1, 0);
    close(fd);
    EXPECT_LT(sent, 64u << 20) << "the server went on reading the headers";
    // Either the connection gives nothing, or it gives a 431 answer.
    EXPECT_TRUE(got <= 0 || std::string_view(reply).starts_with("HTTP/1.1 431")) << reply;
}

// Ranges are never served: a request for many of them gets the file once.
TEST_F(DisplayServerTest, AnswersARequestForRangesWithTheWholeFileOnce) {
    // 1500 ranges, "0-0,1-1,...,49-49,0-0,..." and so on, giving a header of several KiB.
    std::string ranges = "bytes=";
    for (int i = 0; i < 1500; ++i) {
        ranges += (i == 0 ? "" : ",") + std::to_string(i % 50) + "-" + std::to_string(i % 50);
    }
    const EmbeddedAsset* script = FindEmbeddedAsset("main.js");
    ASSERT_NE(script, nullptr);
    // Each request is expected to get the whole file with 200, or else a 431 for an oversized
    // header, never a 206 partial answer.
    for (const std::string& range : {std::string("bytes=0-0"), ranges}) {
        auto result = Client().Get("/main.js", {{"Range", range}});
        ASSERT_TRUE(result) << range.size();
        EXPECT_NE(result->status, 206) << range.size();
        if (result->status == 200) {
            EXPECT_EQ(result->body.size(), script->bytes.size()) << range.size();
        } else {
            EXPECT_EQ(result->status, 431) << range.size();
        }
    }
}

// A socket that connects and then sends nothing, or one header byte now and
// then.
class IdlePeer {
  public:
    explicit IdlePeer(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~IdlePeer() { close(fd_); }
    IdlePeer(const IdlePeer&) = delete;
    IdlePeer& operator=(const IdlePeer&) = delete;
    bool Connected() const { return connected_; }
    void Send(char byte) { send(fd_, &byte, 1, MSG_NOSIGNAL); }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// Connections that send nothing, or a byte now and then, and pages with
// their streams open hold no thread: the page's own requests are answered
// at once all the same.
TEST_F(DisplayServerTest, IdleAndSlowConnectionsAndOpenStreamsKeepNoOneWaiting) {
    // 300 silent connections and 20 open streams stay up during the whole test.
    std::vector<std::unique_ptr<IdlePeer>> peers;
    for (int i = 0; i < 300; ++i) {
        peers.push_back(std::make_unique<IdlePeer>(port_));
        ASSERT_TRUE(peers.back()->Connected());
    }
    std::vector<std::unique_ptr<EventStreamReader>> streams;
    for (int i = 0; i < 20; ++i) {
        streams.push_back(std::make_unique<EventStreamReader>(port_, token_));
    }
    for (auto& stream : streams) {
        ASSERT_TRUE(stream->WaitForBatches(1));
    }
    const std::string slowHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_);
    // In each of three rounds twenty peers send one more byte of a request head ("G", then "E",
    // then "T"), and the page and an action must still be answered within a second.
    for (size_t at = 0; at < 3; ++at) {
        for (size_t peer = 0; peer < 20; ++peer) {
            peers[peer]->Send(slowHead[at]);
        }
        const auto start = Clock::now();
        auto page = Client().Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(PostInput(R"({"type":"command"})"), 204);
        EXPECT_LT(Clock::now() - start, 1s);
    }
    // The change must still reach every one of the twenty open streams.
    server_.State().Set(3, "seen by all");
    for (auto& stream : streams) {
        EXPECT_TRUE(stream->WaitUntil([](const std::vector<json>& batches) {
            return testing::ApplyBatches(batches).contains("3");
        }));
    }
}

// The handler may wait for the windows' thread; meanwhile the page's files,
// its images and its stream are served.
TEST_F(DisplayServerTest, AnActionThatWaitsHoldsUpNothingElse) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // The handler marks itself entered and then blocks until `released`; both flags live under
    // `mutex`.
    server_.SetInputHandler([&](const json&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return DisplayResult{};
    });
    server_.SetImageProvider([](ScreenEntryId, uint32_t) {
        return std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'B', 'M'});
    });
    // Runs on its own thread, since the post does not return while the handler waits; it gets its
    // 204 once released.
    std::thread waiting([this] { EXPECT_EQ(PostInput(R"({"type":"command"})"), 204); });
    {
        std::unique_lock lock(mutex);
        // Waits, for up to 5 s, until the action is really inside the handler before measuring the
        // other requests.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
    }
    // While the handler blocks, a file, an image and a new stream must all be served within a
    // second.
    const auto start = Clock::now();
    auto file = Client().Get("/main.js");
    auto image = Client().Get("/image/1/1", PageHeaders());
    EventStreamReader reader(port_, token_);
    EXPECT_TRUE(reader.WaitForBatches(1));
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_TRUE(file && image);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(image->status, 200);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    waiting.join();
}

// A body announced over the cap is refused at once, not read (nor waited for).
TEST_F(DisplayServerTest, RefusesAnOversizedActionBeforeReadingIt) {
    const std::string head = "POST /input HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nAuthorization: " + Bearer() +
                             "\r\nContent-Type: application/json\r\nContent-Length: ";
    // An announced length over the cap, and one too large for 64 bits, each sent with a single
    // body byte; the 413 must come within a second, without waiting for the rest.
    for (const char* length : {"65537", "100000000000000000000000"}) {
        const auto start = Clock::now();
        const std::string reply = ExchangeRaw(port_, head + length + "\r\n\r\n{", 1500ms);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << length << ": " << reply;
        EXPECT_LT(Clock::now() - start, 1000ms) << length;
    }
    EXPECT_TRUE(Actions().empty());
}

TEST_F(DisplayServerTest, ActionWithoutAWorkingHandlerIsNotReportedAsTaken) {
    // No handler gives 503; a handler that throws gives 500; a working handler gives 204 and runs
    // exactly once; a DisplayResult status such as 404 is passed on as the answer's status.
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
    // Three times the action cap, so the upload cannot be held to that cap; since 7 is odd, i*7
    // taken mod 256 runs through all 256 byte values in every 256 bytes.
    for (size_t i = 0; i < 3 * kMaxDisplayInputBytes; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    // The name is percent-decoded: %20 becomes a space, %2B a plus and %2F a slash, while the
    // literal "+" in the decoded result shows that no plus turns into a space.
    auto result = Client().Post("/upload/42?name=City%20Guide%2B%2F.pqa", PageHeaders(), bytes,
                                "application/octet-stream");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
    // Checked right after the response, so Finish is expected to have run before the 204 was sent.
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
    // The reason is sent as the body, followed by a newline.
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
    // Each case is refused before the handler runs: no token or a foreign origin gives 403, a form
    // body 415, a missing or doubled name 400, a window that is no number 404.
    const Case cases[] = {
        {"without the token", "/upload/1?name=a.pqa", {}, "application/octet-stream", 403},
        {"from a foreign origin",
         "/upload/1?name=a.pqa",
         {{"Authorization", Bearer()}, {"Origin", "http://evil.example"}},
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

    // With no upload handler set, a well-formed upload gets 503.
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
    // No Content-Length in the head; each case adds its own header, or none at all.
    const std::string head =
        "POST /upload/1?name=a.pqa HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nAuthorization: " + Bearer() + "\r\nContent-Type: application/octet-stream\r\n";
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
        EXPECT_TRUE(reply.starts_with(std::string("HTTP/1.1 ") + c.status))
            << c.status << ": " << reply;
        EXPECT_LT(Clock::now() - start, 1000ms) << c.status;
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace orvella
