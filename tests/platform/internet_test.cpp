/*
 * Runs the client's handle calls against local servers and checks three things: what the servers
 * recorded, what the status callback reported and what the URL cache kept. The InternetTest
 * fixture gives each test its own cache directory through XDG_CACHE_HOME, a root handle from
 * InternetOpen and a running TestHttpServer. Requests are made either with InternetOpenUrl or with
 * InternetConnect, HttpOpenRequest and HttpSendRequest, and then read to the end with ReadAll.
 * RecordStatus appends callback events to a shared list under a mutex, and SetUp empties that list
 * so each test starts clean. InternetTlsTest adds two certificates made once per suite and picks
 * the trusted one through ORVELLA_CA_BUNDLE.
 */
#include "platform/internet.h"

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/url_cache.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace orvella {
namespace {

using testing::RawTcpServer;
using testing::RecordedRequest;
using testing::TestCertificate;
using testing::TestHttpServer;

// The User-Agent the client must send, compared on the wire as "OrvellaTest/1.0".
constexpr char16_t kAgent[] = u"OrvellaTest/1.0";

// What the status callback was told, in order.
struct StatusEvent {
    // The context value given when the request was opened, such as 42 in the redirect test; every
    // event of that request must carry it.
    uintptr_t context;
    uint32_t status;
    std::string info;  // the redirect's URL
};

// RecordStatus and TakeEvents both lock this mutex, so an append never overlaps taking the list.
std::mutex eventsMutex;
std::vector<StatusEvent> events;

// Only redirect events store text; every other status is stored with an empty info, which is what
// the "" entries of the expected lists compare against.
void RecordStatus(HINTERNET, uintptr_t context, uint32_t status, const void* info,
                  uint32_t infoLength) {
    std::string text;
    if (status == INTERNET_STATUS_REDIRECT) {
        // The redirect's URL arrives as narrow char text of infoLength bytes, not as char16_t.
        const auto* narrow = static_cast<const char*>(info);
        text.assign(narrow, infoLength);
        // The text is zero-terminated, and infoLength does not count the zero.
        EXPECT_EQ(std::strlen(narrow), infoLength);
    }
    std::lock_guard lock(eventsMutex);
    events.push_back({context, status, text});
}

// std::exchange moves the list out and leaves it empty, so a second call returns nothing until new
// events arrive.
std::vector<StatusEvent> TakeEvents() {
    std::lock_guard lock(eventsMutex);
    return std::exchange(events, {});
}

WideString Wide(const std::string& text) {
    return Utf8ToWide(text);
}

// Reads the body to its end in `chunk`-byte reads; false when a read fails.
bool ReadAll(HINTERNET request, std::string& body, uint32_t chunk = 4096) {
    std::vector<char> buffer(chunk);
    for (;;) {
        uint32_t got = 0;
        // A failing read returns at once and keeps the bytes already appended, which the cut-body
        // test compares against the sent prefix.
        if (!InternetReadFile(request, buffer.data(), chunk, &got)) {
            return false;
        }
        // A successful read of zero bytes is the end of the body; a read that gives bytes never
        // ends the loop.
        if (got == 0) {
            return true;
        }
        // The client must never report more bytes than the buffer it was given.
        EXPECT_LE(got, chunk);
        body.append(buffer.data(), got);
    }
}

std::string FileText(const std::string& path) {
    // Opened in binary mode so stored bytes, zero bytes included, come back unchanged.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stored answer for `url` and the URL that gave it, or nothing.
std::optional<std::pair<std::string, std::string>> CachedEntry(const std::string& url) {
    // 1024 uint64_t give 8192 bytes aligned for the struct; size carries that byte count, 1024 *
    // 8, into the call.
    std::vector<uint64_t> storage(1024);
    uint32_t size = storage.size() * 8;
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(storage.data());
    // lpszLocalFileName and lpszFinalUrlName are read before storage goes out of scope, since the
    // returned pair copies their text.
    if (!GetUrlCacheEntryInfo(Wide(url), info, &size)) {
        return std::nullopt;
    }
    return std::pair(FileText(WideToUtf8(info->lpszLocalFileName)),
                     WideToUtf8(info->lpszFinalUrlName));
}

// The stored answer for `url`, or nothing.
std::optional<std::string> Cached(const std::string& url) {
    // Drops the final URL from CachedEntry and keeps only the stored body.
    const auto entry = CachedEntry(url);
    return entry ? std::optional(entry->first) : std::nullopt;
}

// Waits until thread `tid` of this process sits in poll(), which is where a
// waiting call of the client waits.
bool WaitUntilPolling(pid_t tid) {
    // The file's first field is the number of the system call the thread is blocked in, read here
    // as a long.
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for at most ten seconds, yielding between checks, and returns false if the thread
    // never reaches poll or ppoll.
    while (std::chrono::steady_clock::now() < limit) {
        long number = -1;
        std::ifstream(path) >> number;
        if (number == SYS_poll || number == SYS_ppoll) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

class InternetTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite, before any test's SetUp.
    static void SetUpTestSuite() { testing::BypassProxies(); }

    // SetUp and TearDown unset ORVELLA_CA_BUNDLE, so a bundle set by a TLS case never reaches
    // another test.
    void SetUp() override {
        // Answers this test completes go to a cache of its own.
        setenv("XDG_CACHE_HOME", cacheHome_.Path().c_str(), 1);
        unsetenv("ORVELLA_CA_BUNDLE");
        // Drops events left over by an earlier test, since the list is global.
        TakeEvents();
        // Every helper opens its handles from this root; a null root stops the test before any
        // request.
        root_ = InternetOpen(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(server_.Running());
    }
    // root_ is null here only when a test closed the root itself and cleared the member.
    void TearDown() override {
        if (root_ != nullptr) {
            InternetCloseHandle(root_);
        }
        unsetenv("ORVELLA_CA_BUNDLE");
    }

    // Sends no extra headers; returns null on failure, with the reason left for GetLastError.
    HINTERNET Open(const std::string& url, uintptr_t context = 0, uint32_t flags = 0) {
        return InternetOpenUrl(root_, Wide(url), nullptr, 0, flags, context);
    }

    // A request on 127.0.0.1:port made with HttpOpenRequest.
    HINTERNET OpenRequest(int port, const char16_t* verb, const std::string& path,
                          const char16_t* version = u"HTTP/1.1", uint32_t flags = 0) {
        // The connection handle is closed as soon as the request exists, so every caller relies on
        // the request staying usable after its connection is closed.
        HINTERNET connection = InternetConnect(root_, u"127.0.0.1", static_cast<uint16_t>(port),
                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        EXPECT_NE(connection, nullptr);
        // Context 7 is fixed; the tests using this helper don't read it back.
        HINTERNET request =
            HttpOpenRequest(connection, verb, Wide(path), version, nullptr, nullptr, flags, 7);
        EXPECT_TRUE(InternetCloseHandle(connection));
        return request;
    }

    // Declared before server_, so the cache directory exists for as long as the server does.
    testing::TempDir cacheHome_;
    TestHttpServer server_;
    HINTERNET root_ = nullptr;
};

TEST_F(InternetTest, GetSendsTheCallersHeadersAndTheUserAgent) {
    server_.Serve("/page", 200, "hello");
    // In each case Accept must appear once, so a caller's Accept replaces the default one and is
    // never added beside it.
    struct Case {
        const char16_t* headers;
        uint32_t length;
        const char* accept;  // "" for curl's own
        bool custom;         // X-Custom on the wire
    };
    const Case cases[] = {
        {u"Accept: text/html\r\nX-Custom: 1\r\n", INTERNET_TEXT_ZERO_TERMINATED, "text/html", true},
        // A counted text ends where it is told, zero or not.
        {u"Accept: text/html\r\nX-Custom: 1\r\n", 19, "text/html", false},
        {u"X-Custom: 1", INTERNET_TEXT_ZERO_TERMINATED, "*/*", true},
        {nullptr, 0, "*/*", false},
    };
    for (const Case& c : cases) {
        HINTERNET request =
            InternetOpenUrl(root_, Wide(server_.Url("/page")), c.headers, c.length, 0, 1);
        ASSERT_NE(request, nullptr) << GetLastError();
        std::string body;
        EXPECT_TRUE(ReadAll(request, body));
        EXPECT_EQ(body, "hello");
        EXPECT_TRUE(InternetCloseHandle(request));

        // back() is the most recent request the server saw, the one just made.
        const RecordedRequest seen = server_.Requests().back();
        SCOPED_TRACE(seen.target);
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.version, "HTTP/1.1");
        EXPECT_EQ(seen.Header("User-Agent"), "OrvellaTest/1.0");
        EXPECT_EQ(seen.headers.count("Accept"), 1u);
        EXPECT_EQ(seen.Header("Accept"), c.accept);
        EXPECT_EQ(seen.HasHeader("X-Custom"), c.custom);
        // The client must never send Expect, so curl does not wait for "100 Continue".
        EXPECT_FALSE(seen.HasHeader("Expect"));
    }
}

TEST_F(InternetTest, PostSendsTheExactBodyInTheAskedVersion) {
    server_.Handle("/form", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("got " + std::to_string(request.body.size()), "text/plain");
    });
    // Large enough that curl would otherwise ask for "100 Continue", with a
    // zero byte inside.
    std::string payload(2000, 'a');
    // The payload is 2000 bytes, then "&x=\xff" makes it 2005, so the handler answers "got 2005";
    // the zero at index 10 proves the length, not a terminator, bounds the body.
    payload[10] = '\0';
    payload += "&x=\xff";
    // The same request is sent once per version, and the server must record that version.
    for (const char16_t* version : {u"HTTP/1.0", u"HTTP/1.1"}) {
        HINTERNET request = OpenRequest(server_.Port(), u"POST", "/form?q=1", version);
        ASSERT_NE(request, nullptr);
        const char16_t headers[] = u"Content-Type: application/x-www-form-urlencoded\r\n";
        ASSERT_TRUE(HttpSendRequest(request, headers, INTERNET_TEXT_ZERO_TERMINATED, payload.data(),
                                    static_cast<uint32_t>(payload.size())))
            << GetLastError();
        std::string answer;
        EXPECT_TRUE(ReadAll(request, answer));
        EXPECT_EQ(answer, "got " + std::to_string(payload.size()));
        EXPECT_TRUE(InternetCloseHandle(request));

        const RecordedRequest seen = server_.Requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, "/form?q=1");
        EXPECT_EQ(seen.version, WideToUtf8(version));
        EXPECT_EQ(seen.body, payload);
        EXPECT_EQ(seen.headers.count("Content-Type"), 1u);
        EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(seen.Header("User-Agent"), "OrvellaTest/1.0");
        EXPECT_FALSE(seen.HasHeader("Expect"));
    }
    // Answers to requests are never cached.
    EXPECT_FALSE(Cached(server_.Url("/form?q=1")));
}

TEST_F(InternetTest, FollowsRedirectsAndReportsEach) {
    // /a sends a relative Location and /b an absolute one, so both forms are resolved.
    server_.Redirect("/a", "/b", 301);
    server_.Redirect("/b", server_.Url("/c?x=1"), 302);
    server_.Serve("/c", 200, "final");
    // nullptr comes back because no callback was installed on this root before.
    ASSERT_EQ(InternetSetStatusCallback(root_, &RecordStatus), nullptr);

    HINTERNET request = Open(server_.Url("/a"), 42);
    ASSERT_NE(request, nullptr) << GetLastError();
    std::string body;
    EXPECT_TRUE(ReadAll(request, body));
    EXPECT_EQ(body, "final");
    EXPECT_TRUE(InternetCloseHandle(request));

    const std::vector<StatusEvent> seen = TakeEvents();
    // Each hop gives sending, receiving and then a redirect; the redirect info is the absolute URL
    // even when the server gave "/b" as a relative path.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {INTERNET_STATUS_SENDING_REQUEST, ""},
        {INTERNET_STATUS_RECEIVING_RESPONSE, ""},
        {INTERNET_STATUS_REDIRECT, server_.Url("/b")},
        {INTERNET_STATUS_SENDING_REQUEST, ""},
        {INTERNET_STATUS_RECEIVING_RESPONSE, ""},
        {INTERNET_STATUS_REDIRECT, server_.Url("/c?x=1")},
        {INTERNET_STATUS_SENDING_REQUEST, ""},
        {INTERNET_STATUS_RECEIVING_RESPONSE, ""},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].context, 42u);
        EXPECT_EQ(seen[i].status, expected[i].first);
        EXPECT_EQ(seen[i].info, expected[i].second);
    }
    // The complete answer is stored under the asked and the final URL, and
    // both entries say which URL gave it.
    const auto answer = std::pair(std::string("final"), server_.Url("/c?x=1"));
    EXPECT_EQ(CachedEntry(server_.Url("/a")), answer);
    EXPECT_EQ(CachedEntry(server_.Url("/c?x=1")), answer);
    // The hop in the middle of the chain is never cached.
    EXPECT_FALSE(Cached(server_.Url("/b")));
}

TEST_F(InternetTest, RedirectedPostGoesOnAsGetOnlyFor301To303) {
    server_.Handle("/result", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + ":" + request.body, "text/plain");
    });
    struct Case {
        int status;
        const char* answer;
    };
    // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 resend the method and
    // "a=1".
    const Case cases[] = {
        {301, "GET:"}, {302, "GET:"}, {303, "GET:"}, {307, "POST:a=1"}, {308, "POST:a=1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each iteration registers /submit again, now with this case's status.
        server_.Redirect("/submit", "/result", c.status);
        HINTERNET request = OpenRequest(server_.Port(), u"POST", "/submit");
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(HttpSendRequest(request, u"Content-Type: text/plain\r\n",
                                    INTERNET_TEXT_ZERO_TERMINATED, "a=1", 3));
        std::string answer;
        EXPECT_TRUE(ReadAll(request, answer));
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(InternetCloseHandle(request));
        const RecordedRequest seen = server_.Requests().back();
        // The final request keeps Content-Type only when the body went with it, which is 307 and
        // 308.
        EXPECT_EQ(seen.HasHeader("Content-Type"), c.status >= 307);
    }
}

TEST_F(InternetTest, CredentialsAreNotSentWhereARedirectLeavesTheOrigin) {
    TestHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.Running());
    server_.Redirect("/here", "/land");
    server_.Redirect("/away", elsewhere.Url("/land"));
    server_.Serve("/land", 200, "landed");
    elsewhere.Serve("/land", 200, "landed");
    struct Case {
        const char* path;
        TestHttpServer& landing;
        bool credentialsFollow;
    };
    const Case cases[] = {{"/here", server_, true}, {"/away", elsewhere, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The user name and password given to InternetConnect become a Basic Authorization header
        // on the first request.
        HINTERNET connection =
            InternetConnect(root_, u"127.0.0.1", static_cast<uint16_t>(server_.Port()), u"ann",
                            u"secret", INTERNET_SERVICE_HTTP, 0, 0);
        ASSERT_NE(connection, nullptr);
        HINTERNET request =
            HttpOpenRequest(connection, u"GET", Wide(c.path), u"HTTP/1.1", nullptr, nullptr, 0, 0);
        EXPECT_TRUE(InternetCloseHandle(connection));
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(HttpSendRequest(request, u"Cookie: session=42\r\n",
                                    INTERNET_TEXT_ZERO_TERMINATED, nullptr, 0))
            << GetLastError();
        std::string body;
        EXPECT_TRUE(ReadAll(request, body));
        EXPECT_EQ(body, "landed");
        EXPECT_TRUE(InternetCloseHandle(request));

        std::vector<RecordedRequest> asked = server_.Requests();
        // Only this case's first request stays; exactly one must have been made.
        std::erase_if(asked, [&](const RecordedRequest& seen) { return seen.path != c.path; });
        ASSERT_EQ(asked.size(), 1u);
        // "ann:secret" in base64.
        EXPECT_EQ(asked[0].Header("Authorization"), "Basic YW5uOnNlY3JldA==");
        EXPECT_EQ(asked[0].Header("Cookie"), "session=42");
        ASSERT_GE(c.landing.RequestCount("/land"), 1u);
        const RecordedRequest landed = c.landing.Requests().back();
        EXPECT_EQ(landed.path, "/land");
        // The same-origin hop keeps the Authorization and Cookie headers, and the hop to the other
        // port drops both.
        EXPECT_EQ(landed.HasHeader("Authorization"), c.credentialsFollow);
        EXPECT_EQ(landed.HasHeader("Cookie"), c.credentialsFollow);
    }
}

TEST_F(InternetTest, RedirectsOnlyTenTimesAndOnlyToHttp) {
    // /hop0 -> /hop1 -> ... -> /hop11, which answers.
    for (int i = 0; i < 11; ++i) {
        server_.Redirect("/hop" + std::to_string(i), "/hop" + std::to_string(i + 1));
    }
    server_.Serve("/hop11", 200, "end");
    server_.Redirect("/ftp", "ftp://127.0.0.1/file");
    server_.Redirect("/nowhere", "mailto:someone@example.org");

    // Ten redirects are followed.
    HINTERNET request = Open(server_.Url("/hop1"));
    ASSERT_NE(request, nullptr) << GetLastError();
    std::string body;
    EXPECT_TRUE(ReadAll(request, body));
    EXPECT_EQ(body, "end");
    EXPECT_TRUE(InternetCloseHandle(request));

    struct Case {
        const char* path;
        size_t requests;  // the server sees
    };
    // From /hop0, eleven redirects are needed, so the server sees /hop0 through /hop10 and the
    // eleventh is refused; a non-HTTP target fails after one request.
    const Case failing[] = {{"/hop0", 11}, {"/ftp", 1}, {"/nowhere", 1}};
    for (const Case& c : failing) {
        SCOPED_TRACE(c.path);
        const size_t before = server_.Requests().size();
        SetLastError(0);
        EXPECT_EQ(Open(server_.Url(c.path)), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(server_.Requests().size() - before, c.requests);
    }
    // Only the /hop1 run reached /hop11; the failing /hop0 run never did.
    EXPECT_EQ(server_.RequestCount("/hop11"), 1u);
}

TEST_F(InternetTest, ServerWithoutAUsableAnswerIsFileNotFound) {
    struct Case {
        const char* name;
        std::string reply;
        RawTcpServer::Ending ending;
    };
    // Each peer fails in a different way, either at once or in the middle of the status line or
    // headers, and every way must map to the same error.
    const Case cases[] = {
        {"closes at once", "", RawTcpServer::Ending::Close},
        {"resets at once", "", RawTcpServer::Ending::Reset},
        {"answers no HTTP", "hello there\r\n\r\n", RawTcpServer::Ending::Close},
        {"cuts the header", "HTTP/1.1 200 OK\r\nContent-Le", RawTcpServer::Ending::Reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawTcpServer peer(c.reply, c.ending);
        ASSERT_GT(peer.Port(), 0);
        SetLastError(0);
        EXPECT_EQ(Open(peer.Url("/")), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(InternetTest, BodyCutByTheServerFailsAfterTheBytesGiven) {
    // The header promises 100000 bytes and only 3000 follow before the peer closes or resets.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    const std::string part(3000, 'p');
    for (RawTcpServer::Ending ending : {RawTcpServer::Ending::Close, RawTcpServer::Ending::Reset}) {
        RawTcpServer peer(head + part, ending);
        HINTERNET request = Open(peer.Url("/cut"));
        ASSERT_NE(request, nullptr) << GetLastError();
        std::string body;
        SetLastError(0);
        // Reads of 1000 bytes may return some of the 3000 before the failing read; whatever came
        // must be a prefix of what was sent.
        EXPECT_FALSE(ReadAll(request, body, 1000));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(body, part.substr(0, body.size()));
        EXPECT_TRUE(InternetCloseHandle(request));
        // A cut answer is never cached.
        EXPECT_FALSE(Cached(peer.Url("/cut")));
    }
}

TEST_F(InternetTest, RefusedConnectionCannotConnect) {
    // A bound socket that does not listen refuses every connection.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    SetLastError(0);
    EXPECT_EQ(Open("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
    ::close(socket);
}

// A request that may go to public addresses only is dropped once the
// address connected turns out to be this machine's, whether the URL names it
// by number or by a name that resolves there; nothing reaches the server.
// The same URL without the flag is fetched.
TEST_F(InternetTest, APublicOnlyRequestIsNeverSentToAPrivateAddress) {
    server_.Serve("/x.gif", 200, "GIF89a");
    // The third URL names the host as a single number rather than in dotted form.
    const std::string port = std::to_string(server_.Port());
    for (const std::string& url : {server_.Url("/x.gif"), "http://localhost:" + port + "/x.gif",
                                   "http://2130706433:" + port + "/x.gif"}) {
        SCOPED_TRACE(url);
        SetLastError(0);
        EXPECT_EQ(Open(url, 0, INTERNET_FLAG_PUBLIC_ONLY), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
        // The check runs after each URL, so none of the three may have reached the server.
        EXPECT_TRUE(server_.Requests().empty());
    }
    // Without INTERNET_FLAG_PUBLIC_ONLY the same URL is fetched normally.
    HINTERNET request = Open(server_.Url("/x.gif"));
    ASSERT_NE(request, nullptr) << GetLastError();
    std::string body;
    EXPECT_TRUE(ReadAll(request, body));
    EXPECT_EQ(body, "GIF89a");
    EXPECT_TRUE(InternetCloseHandle(request));
}

// Through a proxy the address connected is the proxy's, and what it fetches
// is its own to decide; a host that no_proxy exempts is reached directly,
// and checked.
TEST_F(InternetTest, APublicOnlyRequestGoesThroughTheProxyUnlessExempted) {
    // The proxy is the test server itself, so what it records shows whether a request went through
    // it.
    const testing::ScopedVariable proxy("http_proxy", server_.Url("").c_str());
    // The list mixes spaces, a leading-dot domain and an address, and NO_PROXY gets nullptr,
    // leaving only this variable in play.
    const testing::ScopedVariable exempt("no_proxy", "localhost, .invalid,127.0.0.1");
    const testing::ScopedVariable exemptToo("NO_PROXY", nullptr);

    HINTERNET request = Open("http://images.example.org/x.gif", 0, INTERNET_FLAG_PUBLIC_ONLY);
    ASSERT_NE(request, nullptr) << GetLastError();
    EXPECT_TRUE(InternetCloseHandle(request));
    ASSERT_EQ(server_.Requests().size(), 1u);
    // The absolute URL as target shows the request went to the proxy rather than to the host.
    EXPECT_EQ(server_.Requests()[0].target, "http://images.example.org/x.gif");

    // Both hosts are exempted, so they are reached directly, found to be this machine and refused,
    // and the server count stays at one.
    for (const std::string& url :
         {server_.Url("/x.gif"), "http://localhost:" + std::to_string(server_.Port()) + "/"}) {
        SCOPED_TRACE(url);
        SetLastError(0);
        EXPECT_EQ(Open(url, 0, INTERNET_FLAG_PUBLIC_ONLY), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
        EXPECT_EQ(server_.Requests().size(), 1u);
    }
}

TEST_F(InternetTest, RejectsWhatIsNoHttpUrl) {
    struct Case {
        const char16_t* url;
        uint32_t error;
    };
    // Schemes other than HTTP get one error, and text that doesn't parse as a URL gets another.
    const Case cases[] = {{u"file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                          {u"ftp://127.0.0.1/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                          {u"not a url", ERROR_INTERNET_INVALID_URL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.url));
        EXPECT_EQ(InternetOpenUrl(root_, c.url, nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(InternetTest, HandlesAreCheckedForKindAndLife) {
    server_.Serve("/x", 200, "x");
    HINTERNET request = Open(server_.Url("/x"));
    ASSERT_NE(request, nullptr);
    // A callback can be set only on the root; a request handle gives back
    // INTERNET_INVALID_STATUS_CALLBACK.
    EXPECT_EQ(InternetSetStatusCallback(request, &RecordStatus), INTERNET_INVALID_STATUS_CALLBACK);
    EXPECT_EQ(InternetOpenUrl(request, Wide(server_.Url("/x")), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    // A handle from InternetOpenUrl is not one HttpSendRequest accepts.
    EXPECT_FALSE(HttpSendRequest(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);

    // The callback installed before is given back.
    EXPECT_EQ(InternetSetStatusCallback(root_, &RecordStatus), nullptr);
    EXPECT_EQ(InternetSetStatusCallback(root_, nullptr), &RecordStatus);

    EXPECT_TRUE(InternetCloseHandle(request));
    char buffer[8];
    // got starts at 99 so the check below proves the failing read sets it to zero.
    uint32_t got = 99;
    EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(got, 0u);
    // Closing a handle twice fails the second time with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(InternetTest, LargeBodyArrivesWholeThroughSmallReads) {
    std::string big(5 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // The byte value changes with both the position and the 4096-byte block, so a repeated or
        // shifted block would not match; for example i = 4096 gives (28672 + 1) & 0xFF = 1.
        big[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    }
    server_.Serve("/big.bin", 200, big, "application/octet-stream");
    HINTERNET request = Open(server_.Url("/big.bin"));
    ASSERT_NE(request, nullptr) << GetLastError();
    std::string body;
    // Reads of 512 bytes need 10240 reads for the 5 MiB.
    EXPECT_TRUE(ReadAll(request, body, 512));
    EXPECT_EQ(body.size(), big.size());
    // EXPECT_TRUE on the comparison keeps gtest from printing both 5 MiB strings on a mismatch.
    EXPECT_TRUE(body == big);
    EXPECT_TRUE(InternetCloseHandle(request));
}

TEST_F(InternetTest, ClosingTheRootOrTheRequestCancelsAWaitingRead) {
    constexpr size_t kSentBeforeStall = 1000;
    // The server sends the first 1000 bytes of /slow and then holds the connection open without
    // sending more.
    server_.ServeStalled("/slow", std::string(100000, 's'), kSentBeforeStall);
    enum class Close { Root, Request };
    size_t stalls = 0;
    // The request case runs first because the root case closes root_, which no later request could
    // then use.
    for (Close which : {Close::Request, Close::Root}) {
        SCOPED_TRACE(which == Close::Root ? "root" : "request");
        HINTERNET request = Open(server_.Url("/slow"));
        ASSERT_NE(request, nullptr) << GetLastError();
        // Everything sent before the stall, so the next read must wait.
        std::string body;
        char buffer[4096];
        // All 1000 sent bytes are taken first, so the read below can only wait for data that never
        // comes.
        while (body.size() < kSentBeforeStall) {
            uint32_t got = 0;
            ASSERT_TRUE(InternetReadFile(request, buffer, sizeof(buffer), &got));
            ASSERT_GT(got, 0u);
            body.append(buffer, got);
        }

        // Each pass adds one stalled request, and the closer waits until the server reports that
        // many.
        ++stalls;
        std::chrono::steady_clock::time_point closedAt;
        // The reader's thread id lets the closer see, through /proc, that this thread is blocked
        // in poll before closing.
        const pid_t reader = ::gettid();
        std::thread closer([&] {
            ASSERT_TRUE(server_.WaitUntilStalled(stalls));
            ASSERT_TRUE(WaitUntilPolling(reader));
            closedAt = std::chrono::steady_clock::now();
            EXPECT_TRUE(InternetCloseHandle(which == Close::Root ? root_ : request));
        });
        uint32_t got = 0;
        SetLastError(0);
        EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
        const auto returnedAt = std::chrono::steady_clock::now();
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
        closer.join();
        // The waiting read must end within 500 ms of the close.
        EXPECT_LT(returnedAt - closedAt, std::chrono::milliseconds(500));
        if (which == Close::Root) {
            // The request stays its owner's to close, and fails at once.
            EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
            EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
            EXPECT_TRUE(InternetCloseHandle(request));
            // The closed root no longer opens anything, and root_ is cleared so TearDown doesn't
            // close it again.
            EXPECT_EQ(Open(server_.Url("/slow")), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
            root_ = nullptr;
        }
    }
    // Lets the stalled answers finish; neither was read to the end, so nothing may be cached.
    server_.ReleaseStalled();
    EXPECT_FALSE(Cached(server_.Url("/slow")));
}

TEST_F(InternetTest, CachesOnlyCompleteAnswersToGetWithStatus200) {
    server_.Serve("/ok.gif", 200, "GIF89a");
    server_.Serve("/missing", 404, "not here");
    server_.Serve("/long", 200, std::string(200000, 'l'));

    HINTERNET request = Open(server_.Url("/ok.gif"));
    ASSERT_NE(request, nullptr);
    std::string body;
    EXPECT_TRUE(ReadAll(request, body));
    EXPECT_TRUE(InternetCloseHandle(request));
    // A complete GET answer with status 200 is stored and reads back as the served bytes.
    EXPECT_EQ(Cached(server_.Url("/ok.gif")), "GIF89a");

    request = Open(server_.Url("/missing"));
    ASSERT_NE(request, nullptr);
    body.clear();
    EXPECT_TRUE(ReadAll(request, body));
    EXPECT_EQ(body, "not here");
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_FALSE(Cached(server_.Url("/missing")));

    // Closed before the end of the body.
    request = Open(server_.Url("/long"));
    ASSERT_NE(request, nullptr);
    char buffer[100];
    uint32_t got = 0;
    // Only 100 of the 200000 bytes are read before the close.
    EXPECT_TRUE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_FALSE(Cached(server_.Url("/long")));

    // The same URL asked with HttpSendRequest is not stored either.
    request = OpenRequest(server_.Port(), u"GET", "/ok.gif");
    ASSERT_NE(request, nullptr);
    // Removes the entry cached above, so the check below can only find an entry this request made.
    ASSERT_TRUE(DeleteUrlCacheEntry(Wide(server_.Url("/ok.gif"))));
    ASSERT_TRUE(HttpSendRequest(request, nullptr, 0, nullptr, 0));
    body.clear();
    EXPECT_TRUE(ReadAll(request, body));
    EXPECT_EQ(body, "GIF89a");
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_FALSE(Cached(server_.Url("/ok.gif")));
}

class InternetTlsTest : public InternetTest {
  protected:
    // The certificates are static and live for the whole suite, then are released in
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        InternetTest::SetUpTestSuite();
        localhost_ = std::make_unique<TestCertificate>("localhost");
        otherHost_ = std::make_unique<TestCertificate>("other.example", "");
    }
    static void TearDownTestSuite() {
        localhost_.reset();
        otherHost_.reset();
    }
    static std::unique_ptr<TestCertificate> localhost_;
    static std::unique_ptr<TestCertificate> otherHost_;
};
std::unique_ptr<TestCertificate> InternetTlsTest::localhost_;
std::unique_ptr<TestCertificate> InternetTlsTest::otherHost_;

TEST_F(InternetTlsTest, VerifiesCertificatesWhateverTheFlags) {
    ASSERT_TRUE(localhost_->Valid() && otherHost_->Valid());
    struct Case {
        const char* name;
        const TestCertificate* served;
        const TestCertificate* trusted;
        uint32_t error;  // 0: the answer is read
    };
    // served is what the server presents and trusted is what the bundle holds; a host-name
    // mismatch and an unknown issuer each have their own error.
    const Case cases[] = {
        {"trusted", localhost_.get(), localhost_.get(), 0},
        {"another host's", otherHost_.get(), otherHost_.get(), ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {"untrusted", localhost_.get(), otherHost_.get(), ERROR_INTERNET_SEC_INVALID_CERT},
    };
    // The ignore flags are passed in every case, and the mismatch case must still fail.
    constexpr uint32_t kIgnore =
        INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer secure(*c.served);
        ASSERT_TRUE(secure.Running());
        secure.Serve("/s", 200, "secret");
        // The bundle is chosen per case, and SetUp and TearDown unset it again.
        setenv("ORVELLA_CA_BUNDLE", c.trusted->CertPath().c_str(), 1);

        SetLastError(0);
        HINTERNET request = Open(secure.Url("/s"), 0, kIgnore);
        // Saved at once, since the calls that follow may overwrite the last error.
        const uint32_t openError = GetLastError();
        // The same check is made through HttpOpenRequest with INTERNET_FLAG_SECURE and
        // HttpSendRequest.
        HINTERNET sent =
            OpenRequest(secure.Port(), u"GET", "/s", u"HTTP/1.1", INTERNET_FLAG_SECURE | kIgnore);
        ASSERT_NE(sent, nullptr);
        const bool sentOk = HttpSendRequest(sent, nullptr, 0, nullptr, 0);
        if (c.error == 0) {
            ASSERT_NE(request, nullptr) << GetLastError();
            ASSERT_TRUE(sentOk) << GetLastError();
            for (HINTERNET answered : {request, sent}) {
                std::string body;
                EXPECT_TRUE(ReadAll(answered, body));
                EXPECT_EQ(body, "secret");
                EXPECT_TRUE(InternetCloseHandle(answered));
            }
        } else {
            EXPECT_EQ(request, nullptr);
            EXPECT_EQ(openError, c.error);
            EXPECT_FALSE(sentOk);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_TRUE(InternetCloseHandle(sent));
            // A failed certificate check means no request reached the server on either path.
            EXPECT_EQ(secure.Requests().size(), 0u);
        }
    }
}

}  // namespace
}  // namespace orvella
