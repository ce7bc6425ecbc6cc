// Network requests under load, on a loopback server:
//   - how long CancelAll takes with 50 transfers stalled in mid-body;
//   - 200 image requests of 20 KB at once through the program's requests
//     (download, URL cache, decoding, hand-over to the main window), next to
//     libcurl's own multi interface fetching the same URLs (the yardstick).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/decoded_image.h"
#include "net/net_owner.h"
#include "net/net_state.h"
#include "net/net_thread.h"
#include "platform/gdi.h"
#include "platform/html_view_messages.h"
#include "platform/internet.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/web_images.h"

namespace {

using orvella::testing::TestHttpServer;

constexpr int kStalledTransfers = 50;
constexpr int kImageRequests = 200;
constexpr int kServerThreads = 16;

// The main window as requests need it: one real window on this thread whose
// procedure takes the images and answers every message, so that requests
// wait on this thread as they do in the program.
class BenchOwner : public orvella::NetOwner {
  public:
    BenchOwner() {
        static const bool registered =
            orvella::RegisterClass(orvella::WindowClass{u"BenchWindow", &BenchOwner::Procedure});
        (void)registered;
        window_ = orvella::CreateWindow(u"BenchWindow", u"", 0, nullptr, 0, nullptr);
        orvella::SetWindowLongPtr(window_, orvella::GWLP_USERDATA,
                                  reinterpret_cast<intptr_t>(this));
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        cache_ = std::make_unique<orvella::testing::TempDir>();
        setenv("XDG_CACHE_HOME", cache_->Path().c_str(), 1);
        orvella::NetState& net = orvella::TheNetState();
        net.storeDir = cache_->Path();
        orvella::CNetThread::Init(this);
    }
    ~BenchOwner() override {
        orvella::CNetThread::CancelAll();
        orvella::InternetCloseHandle(orvella::TheNetState().internet.exchange(nullptr));
        orvella::DestroyWindow(window_);
    }

    bool LoadDocument(orvella::WideStringView, std::span<const uint8_t>, uint32_t) override {
        orvella::SendMessage(window_, orvella::WM_USER, 0, 0);
        return true;
    }
    void SetStatusText(orvella::WideStringView text) override {
        orvella::SetWindowText(window_, text);
    }
    void CountReceivedBytes(int32_t n) override {
        orvella::SendMessage(window_, orvella::WM_USER, 0, n);
    }
    void EnableCommand(uint32_t id, int32_t on) override {
        orvella::SendMessage(window_, orvella::TB_ENABLEBUTTON, id, on);
    }
    void ShowNetworkImage(orvella::WideStringView path, uint32_t cookie) override {
        orvella::ShowNetworkImage(window_, true, path, cookie);
    }
    void RequestEnded() override { orvella::PostMessage(window_, orvella::WM_NULL, 0, 0); }

    // Handles messages until `images` images were shown or failed.
    void PumpUntilImages(int images) {
        while (imagesDone_ < images) {
            Pump();
        }
    }
    void PumpUntilRunning(int requests) {
        while (orvella::TheNetState().activeRequests.load() < requests) {
            Pump();
        }
    }
    int ImagesShown() const { return imagesShown_; }
    void ResetImages() { imagesDone_ = imagesShown_ = 0; }

  private:
    static void Pump() {
        orvella::MSG msg;
        while (orvella::PeekMessage(msg, orvella::PM_REMOVE)) {
            orvella::DispatchMessage(msg);
        }
        orvella::WaitMessage(std::chrono::milliseconds(1));
    }

    static orvella::LRESULT Procedure(orvella::HWND window, uint32_t message,
                                      orvella::WPARAM wParam, orvella::LPARAM lParam) {
        auto* self = reinterpret_cast<BenchOwner*>(
            orvella::GetWindowLongPtr(window, orvella::GWLP_USERDATA));
        if (self != nullptr && message == orvella::DTM_SETIMAGE) {
            orvella::DeleteObject(reinterpret_cast<const orvella::INLINEIMAGEINFO*>(lParam)->hbm);
            ++self->imagesShown_;
            ++self->imagesDone_;
        } else if (self != nullptr && message == orvella::DTM_IMAGEFAIL) {
            ++self->imagesDone_;
        }
        return orvella::DefWindowProc(window, message, wParam, lParam);
    }

    orvella::HWND window_ = nullptr;
    std::unique_ptr<orvella::testing::TempDir> cache_;
    int imagesDone_ = 0;
    int imagesShown_ = 0;
};

void StartRequest(int32_t kind, const std::string& url, uint32_t cookie) {
    const orvella::WideString wide = orvella::Utf8ToWide(url);
    (new orvella::CNetThread(kind, wide.c_str(), nullptr, cookie, 0))->Start();
}

void BM_CancelAllWithStalledTransfers(benchmark::State& state) {
    BenchOwner owner;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        TestHttpServer server(kStalledTransfers + 8);
        server.ServeStalled("/slow", std::string(200000, 's'), 4000);
        for (int i = 0; i < kStalledTransfers; ++i) {
            StartRequest(orvella::REQUEST_PAGE, server.Url("/slow?n=" + std::to_string(i)), 0);
        }
        owner.PumpUntilRunning(kStalledTransfers);
        server.WaitUntilStalled(kStalledTransfers);
        const auto start = std::chrono::steady_clock::now();
        orvella::CNetThread::CancelAll();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        milliseconds.push_back(took.count() * 1000);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}
BENCHMARK(BM_CancelAllWithStalledTransfers)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One image of about 20 KB: a 24-bit BMP of 80 x 84 pixels.
const std::string& ImageBody() {
    static const std::string body = orvella::testing::BmpImage(80, 84, {90, 120, 30});
    return body;
}

std::vector<std::string> ImageUrls(const TestHttpServer& server, int run) {
    std::vector<std::string> urls;
    for (int i = 0; i < kImageRequests; ++i) {
        // A new query every run, so that no answer comes from the cache.
        urls.push_back(server.Url("/img/" + std::to_string(i) + ".bmp?run=" + std::to_string(run)));
    }
    return urls;
}

void ServeImages(TestHttpServer& server) {
    for (int i = 0; i < kImageRequests; ++i) {
        server.Serve("/img/" + std::to_string(i) + ".bmp", 200, ImageBody(), "image/bmp");
    }
}

void BM_ImageRequests(benchmark::State& state) {
    BenchOwner owner;
    TestHttpServer server(kServerThreads);
    ServeImages(server);
    int run = 0;
    for (auto _ : state) {
        owner.ResetImages();
        const std::vector<std::string> urls = ImageUrls(server, run++);
        for (int i = 0; i < kImageRequests; ++i) {
            StartRequest(orvella::REQUEST_IMAGE, urls[static_cast<size_t>(i)],
                         static_cast<uint32_t>(i));
        }
        owner.PumpUntilImages(kImageRequests);
        if (owner.ImagesShown() != kImageRequests) {
            state.SkipWithError("not every image was shown");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kImageRequests);
}
BENCHMARK(BM_ImageRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

CURL* MakeTransfer(const std::string& url) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // One exchange per connection, as the program's requests make them: a
    // kept connection would hold one of the server's threads until it
    // times out.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    return easy;
}

// The yardstick: libcurl's multi interface fetching the same URLs, as
// curl's own parallel mode does it: as many transfers at once as the server
// has threads, a new one added as each ends. (All 200 connections opened in
// one burst would overflow the server's listen queue, and the lost
// handshakes would be retried only after a second.)
void BM_CurlMultiImages(benchmark::State& state) {
    TestHttpServer server(kServerThreads);
    ServeImages(server);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int run = 0;
    for (auto _ : state) {
        CURLM* multi = curl_multi_init();
        const std::vector<std::string> urls = ImageUrls(server, run++);
        size_t next = 0;
        int running = 0;
        for (; next < urls.size() && running < kServerThreads; ++next, ++running) {
            curl_multi_add_handle(multi, MakeTransfer(urls[next]));
        }
        while (running > 0) {
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                CURL* done = message->easy_handle;
                curl_multi_remove_handle(multi, done);
                curl_easy_cleanup(done);
                if (next < urls.size()) {
                    curl_multi_add_handle(multi, MakeTransfer(urls[next++]));
                    ++running;
                }
            }
            if (running > 0) {
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            }
        }
        curl_multi_cleanup(multi);
    }
    state.SetItemsProcessed(state.iterations() * kImageRequests);
}
BENCHMARK(BM_CurlMultiImages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
