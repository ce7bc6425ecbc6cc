#pragma once

// A test client of the display server: its address's token, the header the
// page sends it in, and a reader of its event stream that keeps every batch.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace orvella::testing {

// The token of an address "http://127.0.0.1:PORT/?token=HEX".
inline std::string TokenOf(const std::string& address) {
    const size_t at = address.find("token=");
    return at == std::string::npos ? std::string() : address.substr(at + 6);
}

// The Authorization header's value that the page's own requests carry.
inline std::string BearerOf(const std::string& token) {
    return "Bearer " + token;
}

// What a page holds after applying `batches` in order: id -> value.
inline std::map<std::string, nlohmann::json> ApplyBatches(
    const std::vector<nlohmann::json>& batches) {
    std::map<std::string, nlohmann::json> state;
    for (const nlohmann::json& batch : batches) {
        if (batch.at("full").get<bool>()) {
            state.clear();
        }
        for (const auto& [id, value] : batch.at("set").items()) {
            state[id] = value;
        }
        for (const nlohmann::json& id : batch.at("removed")) {
            state.erase(id.get<std::string>());
        }
    }
    return state;
}

// Reads /events on a thread of its own from construction until the stream
// ends or the reader goes, parsing the data of each unnamed event (a batch)
// as JSON, and keeping the names of the named ones.
class EventStreamReader {
  public:
    EventStreamReader(uint16_t port, const std::string& token) : client_("127.0.0.1", port) {
        client_.set_read_timeout(std::chrono::seconds(10));
        thread_ = std::thread([this, bearer = BearerOf(token)] {
            auto result = client_.Get("/events", {{"Authorization", bearer}},
                                      [this](const char* data, size_t size) {
                                          Receive(std::string(data, size));
                                          return true;
                                      });
            std::lock_guard lock(mutex_);
            status_ = result ? result->status : -1;
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~EventStreamReader() {
        client_.stop();
        thread_.join();
    }
    EventStreamReader(const EventStreamReader&) = delete;
    EventStreamReader& operator=(const EventStreamReader&) = delete;

    // Waits until `done` holds for the batches so far, or `timeout` passes.
    bool WaitUntil(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(batches_) || ended_; }) &&
               done(batches_);
    }
    bool WaitForBatches(size_t count) {
        return WaitUntil([count](const auto& batches) { return batches.size() >= count; });
    }
    // Waits for the stream to end; its HTTP status, or -1 on a failure.
    bool WaitForEnd(std::chrono::milliseconds timeout, int& status) {
        std::unique_lock lock(mutex_);
        const bool ended = changed_.wait_for(lock, timeout, [&] { return ended_; });
        status = status_;
        return ended;
    }
    std::vector<nlohmann::json> Batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    // The names of the named events so far, in order.
    std::vector<std::string> NamedEvents() const {
        std::lock_guard lock(mutex_);
        return namedEvents_;
    }
    // The raw text received so far.
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    void Receive(const std::string& data) {
        std::lock_guard lock(mutex_);
        text_ += data;
        buffer_ += data;
        size_t end;
        while ((end = buffer_.find("\n\n")) != std::string::npos) {
            const std::string event = buffer_.substr(0, end + 1);
            buffer_.erase(0, end + 2);
            std::string name;
            std::string data;
            size_t line = 0;
            while (line < event.size()) {
                const size_t next = event.find('\n', line);
                const std::string text = event.substr(line, next - line);
                if (text.starts_with("event: ")) {
                    name = text.substr(7);
                } else if (text.starts_with("data: ")) {
                    data = text.substr(6);
                }
                line = next + 1;
            }
            if (!name.empty()) {
                namedEvents_.push_back(name);
            } else if (!data.empty()) {
                batches_.push_back(nlohmann::json::parse(data, nullptr, false));
            }
        }
        changed_.notify_all();
    }

    httplib::Client client_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::string buffer_;
    std::vector<nlohmann::json> batches_;
    std::vector<std::string> namedEvents_;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace orvella::testing
