#pragma once

// Loopback HTTP and HTTPS servers for tests of network clients.
//
// TestHttpServer is a cpp-httplib server on 127.0.0.1 with an ephemeral port,
// run on a thread of its own from construction to destruction. Tests give it
// handlers by path, or use the canned ones (a fixed answer, a redirect, a
// body that stalls until released); it records every request it sees.
//
// RawTcpServer is for peers that misbehave below HTTP: it reads a request's
// head, writes fixed bytes, and closes (FIN) or resets (RST) the connection.
//
// TestCertificate makes a self-signed certificate and key with the openssl
// command, at test time, into a temporary directory.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/temp_dir.h"

namespace orvella::testing {

// Keeps a proxy of the machine from standing between the tests and their
// loopback servers.
inline void BypassProxies() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
}

// A self-signed certificate for `host` (its CN and a DNS name) and the
// `otherNames` of subjectAltName ("IP:127.0.0.1" by default; "" for none).
// Valid() is false when openssl could not make it.
class TestCertificate {
  public:
    explicit TestCertificate(const std::string& host,
                             const std::string& otherNames = "IP:127.0.0.1") {
        const std::string names = "DNS:" + host + (otherNames.empty() ? "" : "," + otherNames);
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + host +
            " -addext subjectAltName=" + names + " -keyout " + KeyPath() + " -out " + CertPath() +
            " >/dev/null 2>&1";
        valid_ = !dir_.Path().empty() && std::system(command.c_str()) == 0;
    }

    bool Valid() const { return valid_; }
    std::string CertPath() const { return dir_.File("cert.pem"); }
    std::string KeyPath() const { return dir_.File("key.pem"); }

  private:
    TempDir dir_;
    bool valid_ = false;
};

// What a request looked like on the wire.
struct RecordedRequest {
    std::string method;
    std::string path;     // without the query
    std::string target;   // as in the request line
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    httplib::Headers headers;
    std::string body;

    std::string Header(const std::string& name) const {
        auto found = headers.find(name);  // httplib compares names without case
        return found == headers.end() ? std::string() : found->second;
    }
    bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
};

class TestHttpServer {
  public:
    using Handler = httplib::Server::Handler;

    // A plain HTTP server; `threads` handlers at once (0: the library's
    // default, a few per processor). Many stalled bodies need one each.
    explicit TestHttpServer(size_t threads = 0) : server_(std::make_unique<httplib::Server>()) {
        if (threads > 0) {
            // The server takes ownership of the queue it is given.
            server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        }
        Start();
    }
    // An HTTPS server presenting `certificate`.
    explicit TestHttpServer(const TestCertificate& certificate)
        : server_(std::make_unique<httplib::SSLServer>(certificate.CertPath().c_str(),
                                                       certificate.KeyPath().c_str())) {
        Start();
    }

    ~TestHttpServer() {
        // A stalled handler holds a worker thread that stop() would wait for.
        ReleaseStalled();
        server_->stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool Running() const { return port_ > 0 && server_->is_valid(); }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT/path" (https for a TLS server).
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) +
               path;
    }

    // Answers requests of any method for `path` (without the query).
    void Handle(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[path] = std::move(handler);
    }

    void Serve(const std::string& path, int status, std::string body,
               std::string contentType = "text/plain") {
        Handle(path, [status, body = std::move(body), contentType = std::move(contentType)](
                         const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
    }

    void Redirect(const std::string& path, const std::string& location, int status = 302) {
        Handle(path, [location, status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_header("Location", location);
        });
    }

    // Answers `path` with `body` (its full length announced), sends the
    // first `sentBeforeStall` bytes, then waits until ReleaseStalled() (or
    // the server's end) before sending the rest.
    void ServeStalled(const std::string& path, std::string body, size_t sentBeforeStall) {
        Handle(path, [this, body = std::move(body), sentBeforeStall](const httplib::Request&,
                                                                     httplib::Response& response) {
            response.set_content_provider(
                body.size(), "application/octet-stream",
                [this, body, sentBeforeStall](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset < sentBeforeStall) {
                        return sink.write(body.data() + offset, sentBeforeStall - offset);
                    }
                    WaitWhileStalled();
                    return sink.write(body.data() + offset, body.size() - offset);
                });
        });
    }

    // Waits until `count` stalled bodies in all (counted since the server
    // began) have sent their first part and come to wait.
    bool WaitUntilStalled(size_t count = 1,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return stallsBegun_ >= count; });
    }
    // Lets every stalled body go on, and those stalled later pass at once.
    void ReleaseStalled() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<RecordedRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t RequestCount(const std::string& path) const {
        std::lock_guard lock(mutex_);
        size_t count = 0;
        for (const RecordedRequest& request : requests_) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

  private:
    void Start() {
        tls_ = dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr;
        if (!server_->is_valid()) {
            return;
        }
        // Idle keep-alive connections must not hold up the server's end.
        server_->set_keep_alive_timeout(1);
        // A header and body written apart must not wait for a delayed ACK.
        server_->set_tcp_nodelay(true);
        const auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
            Dispatch(request, response);
        };
        server_->Get(".*", dispatch);
        server_->Post(".*", dispatch);
        server_->Put(".*", dispatch);
        server_->Patch(".*", dispatch);
        server_->Delete(".*", dispatch);
        server_->Options(".*", dispatch);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            return;
        }
        WidenListenQueue(port_);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is only heard once the accepting loop runs.
        while (!server_->is_running()) {
            std::this_thread::yield();
        }
    }

    // The library listens with a queue of 5 connections: a client that opens
    // more at once loses handshakes and retries them only a second later.
    // Listening again on the same socket widens the queue.
    static void WidenListenQueue(int port) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            const int fd = std::atoi(entry.path().filename().c_str());
            int listening = 0;
            socklen_t size = sizeof(listening);
            sockaddr_in address{};
            socklen_t addressSize = sizeof(address);
            if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
                listening != 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
                ::listen(fd, SOMAXCONN);
            }
        }
    }

    void Dispatch(const httplib::Request& request, httplib::Response& response) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.method, request.path, request.target, request.version,
                                 request.headers, request.body});
            auto found = handlers_.find(request.path);
            if (found != handlers_.end()) {
                handler = found->second;
            }
        }
        if (handler) {
            handler(request, response);
        } else {
            response.status = 404;
            response.set_content("no handler", "text/plain");
        }
    }

    void WaitWhileStalled() {
        std::unique_lock lock(mutex_);
        ++stallsBegun_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
    size_t stallsBegun_ = 0;
    bool released_ = false;
};

// Accepts connections on 127.0.0.1, reads each request's head (up to the
// blank line), writes `reply`, then ends the connection as asked. Serves
// until destroyed.
class RawTcpServer {
  public:
    enum class Ending { Close, Reset };

    RawTcpServer(std::string reply, Ending ending) : reply_(std::move(reply)), ending_(ending) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawTcpServer() {
        if (listener_ >= 0) {
            // Wakes accept() with an error.
            ::shutdown(listener_, SHUT_RDWR);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Connections() const { return connections_.load(); }

  private:
    void Serve() {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            ++connections_;
            ReadHead(connection);
            size_t sent = 0;
            while (sent < reply_.size()) {
                const ssize_t n =
                    ::send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            if (ending_ == Ending::Reset) {
                // A zero linger time makes close() send RST.
                linger reset{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            }
            ::close(connection);
        }
    }

    static void ReadHead(int connection) {
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                return;
            }
            head.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string reply_;
    Ending ending_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace orvella::testing
