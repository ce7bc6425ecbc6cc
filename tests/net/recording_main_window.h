#pragma once

// The main window as network requests see it, for tests: a view, a status
// label and a menu bar, each a real window of the platform owned by the
// test's thread, whose procedure records what it receives. Requests reach
// them from their own threads, so every record is made on the test's thread
// while it pumps messages (PumpUntil).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/text_conversion.h"
#include "net/decoded_image.h"
#include "net/net_owner.h"
#include "platform/gdi.h"
#include "platform/html_view_messages.h"
#include "platform/message_queue.h"
#include "platform/test_window.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace orvella::testing {

// Sent to the main window with a Document as lParam.
inline constexpr uint32_t kLoadDocumentMessage = WM_USER + 900;

struct Document {
    std::string url;
    std::string bytes;
    uint32_t navFlags = 0;
};

struct ShownImage {
    uint32_t cookie = 0;
    int32_t origWidth = 0;
    int32_t origHeight = 0;
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    uint32_t ownBitmap = 0;
};

class RecordingMainWindow : public NetOwner {
  public:
    explicit RecordingMainWindow(bool palmPage = true) : palmPage_(palmPage) {
        static const bool registered =
            RegisterClass(WindowClass{u"RecordingWindow", &RecordingMainWindow::Procedure});
        (void)registered;
        main_ = Make(u"main", nullptr, 0);
        view_ = Make(u"", main_, 10);
        status_ = Make(u"", main_, 11);
        menuBar_ = Make(u"", main_, 12);
    }
    ~RecordingMainWindow() override {
        DeleteKeptBitmaps();
        DestroyWindow(main_);
    }
    RecordingMainWindow(const RecordingMainWindow&) = delete;
    RecordingMainWindow& operator=(const RecordingMainWindow&) = delete;

    bool LoadDocument(WideStringView url, std::span<const uint8_t> bytes,
                      uint32_t navFlags) override {
        // A reader that stops at the first zero must stay inside.
        const Document document{
            WideToUtf8(url), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            navFlags};
        if (bytes.data()[bytes.size()] != 0) {
            zeroAfterDocument_ = false;
        }
        SendMessage(main_, kLoadDocumentMessage, 0, reinterpret_cast<LPARAM>(&document));
        return true;
    }
    void SetStatusText(WideStringView text) override { SetWindowText(status_, text); }
    void CountReceivedBytes(int32_t n) override {
        const int32_t total = n == 0 ? (receivedTotal_ = 0) : (receivedTotal_ += n);
        SetWindowText(status_, n == 0 ? WideString() : Utf8ToWide(std::to_string(total)));
    }
    void EnableCommand(uint32_t commandId, int32_t on) override {
        SendMessage(menuBar_, TB_ENABLEBUTTON, commandId, on);
    }
    void ShowNetworkImage(WideStringView path, uint32_t cookie) override {
        orvella::ShowNetworkImage(view_, palmPage_, path, cookie);
    }
    void RequestEnded() override {
        ++requestsEnded;
        PostMessage(main_, WM_NULL, 0, 0);
    }

    // Handles the thread's messages until `done` holds or the time is up.
    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return orvella::PumpUntil(done, limit);
    }

    // While set, the view keeps the bitmaps it is given, as a view showing a
    // page does, until DeleteKeptBitmaps; otherwise it deletes each at once.
    bool keepBitmaps = false;
    void DeleteKeptBitmaps() {
        for (HBITMAP bitmap : keptBitmaps_) {
            DeleteObject(bitmap);
        }
        keptBitmaps_.clear();
    }

    // Counted on the requests' threads.
    std::atomic<int32_t> requestsEnded{0};
    // The stop command's state changes, in order (1 enabled, 0 disabled).
    std::vector<int32_t> stopCommand;
    std::vector<std::string> statusTexts;
    std::vector<Document> documents;
    std::vector<ShownImage> images;
    std::vector<uint32_t> failedImages;

    bool StopDisabled() const { return !stopCommand.empty() && stopCommand.back() == 0; }
    bool ZeroAfterEveryDocument() const { return zeroAfterDocument_; }
    bool SawStatus(const std::string& text) const {
        return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
    }

  private:
    HWND Make(WideStringView text, HWND parent, uint32_t id) {
        const HWND window = CreateWindow(u"RecordingWindow", text, 0, parent, id, nullptr);
        SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
        return window;
    }

    static LRESULT Procedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        auto* self =
            reinterpret_cast<RecordingMainWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
        if (self != nullptr) {
            self->Record(window, message, wParam, lParam);
        }
        return message == WM_SETTEXT ? DefWindowProc(window, message, wParam, lParam) : 1;
    }

    void Record(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SETTEXT && window == status_) {
            statusTexts.push_back(WideToUtf8(reinterpret_cast<const char16_t*>(lParam)));
        } else if (message == TB_ENABLEBUTTON && window == menuBar_ && wParam == 323) {
            stopCommand.push_back(static_cast<int32_t>(lParam));
        } else if (message == kLoadDocumentMessage && window == main_) {
            documents.push_back(*reinterpret_cast<const Document*>(lParam));
        } else if (message == DTM_SETIMAGE && window == view_) {
            const auto& info = *reinterpret_cast<const INLINEIMAGEINFO*>(lParam);
            BITMAP bitmap;
            GetObject(info.hbm, sizeof bitmap, &bitmap);
            images.push_back({info.dwCookie, info.iOrigWidth, info.iOrigHeight, bitmap.bmWidth,
                              bitmap.bmHeight, info.bOwnBitmap});
            // The view owns the bitmap from here on.
            if (keepBitmaps) {
                keptBitmaps_.push_back(info.hbm);
            } else {
                DeleteObject(info.hbm);
            }
        } else if (message == DTM_IMAGEFAIL && window == view_) {
            failedImages.push_back(static_cast<uint32_t>(lParam));
        }
    }

    bool palmPage_;
    std::atomic<bool> zeroAfterDocument_{true};
    std::atomic<int32_t> receivedTotal_{0};
    HWND main_ = nullptr;
    HWND view_ = nullptr;
    HWND status_ = nullptr;
    HWND menuBar_ = nullptr;
    std::vector<HBITMAP> keptBitmaps_;
};

}  // namespace orvella::testing
