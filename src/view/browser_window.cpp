#include "view/browser_window.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "address/page_rewriter.h"
#include "address/url_parts.h"
#include "base/byte_buffer.h"
#include "base/debug_output.h"
#include "net/decoded_image.h"
#include "net/navigation_flags.h"
#include "net/net_state.h"
#include "net/net_thread.h"
#include "platform/html_view.h"
#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/program_resources.h"
#include "store/pqa_reader.h"

namespace orvella {
namespace {

// The view: a visible child that clips its siblings.
constexpr uint32_t kClipSiblings = 0x04000000;
constexpr uint32_t kViewStyle = WS_CHILD | WS_VISIBLE | kClipSiblings;
// DTM_ENABLESHRINK's lParam: every bit set.
constexpr LPARAM kShrinkOn = -1;
constexpr LPARAM kZoomLevel = 2;

// The messages of the call window: a call carried from another thread
// (lParam a CarriedCall), and the wake of a request that ended.
constexpr uint32_t WM_CARRIED_CALL = WM_USER + 200;
constexpr uint32_t WM_REQUEST_ENDED = WM_USER + 201;
constexpr char16_t kCallWindowClass[] = u"OrvellaBrowserCalls";

// The bytes by which a page says it was written for the handheld, exactly
// as they stand (no other letter case).
constexpr std::string_view kPalmMarks[] = {"PalmComputingPlatform", "palmcomputingplatform"};

constexpr char16_t kListPageUrl[] = u"http://orvella/";
constexpr char16_t kListViewUrl[] = u"http://orvella/ListView";

struct CarriedCall {
    void (*run)(void* work) = nullptr;
    void* work = nullptr;
};

LRESULT CallWindowProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CARRIED_CALL && lParam != 0) {
        const auto& call = *reinterpret_cast<const CarriedCall*>(lParam);
        call.run(call.work);
        return 1;
    }
    if (message == WM_REQUEST_ENDED) {
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Whether a document's text holds a Palm mark.
template <typename Char>
bool HasPalmMark(std::basic_string_view<Char> text) {
    for (const std::string_view mark : kPalmMarks) {
        const auto found =
            std::search(text.begin(), text.end(), mark.begin(), mark.end(),
                        [](Char unit, char letter) { return unit == static_cast<Char>(letter); });
        if (found != text.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

BrowserWindow::BrowserWindow(PqaReader& store, NavHistory& history)
    : store_(store), history_(history) {}

BrowserWindow::~BrowserWindow() {
    if (callWindow_ != nullptr && GetCurrentThreadId() == mainThreadId_) {
        DestroyWindow(callWindow_);
    }
}

template <typename Work>
void BrowserWindow::OnMainThread(Work&& work) {
    if (callWindow_ == nullptr || GetCurrentThreadId() == mainThreadId_) {
        work();
        return;
    }
    // The caller waits for the answer, so `work` outlives the call. A call
    // window that is gone (the main window was destroyed) drops the call.
    CarriedCall call{
        [](void* carried) { (*static_cast<std::remove_reference_t<Work>*>(carried))(); }, &work};
    SendMessage(callWindow_, WM_CARRIED_CALL, 0, reinterpret_cast<LPARAM>(&call));
}

bool BrowserWindow::CreateView(HWND window) {
    // First, so that everything the network does from here on reaches the
    // main thread.
    mainThreadId_ = GetCurrentThreadId();
    RegisterClass(WindowClass{kCallWindowClass, &CallWindowProcedure});
    callWindow_ = CreateWindow(kCallWindowClass, u"", WS_CHILD, window, 0, nullptr);
    if (InitHTMLControl(ProgramInstance()) == 0) {
        DebugPrint("InitHTMLControl failed, err=%d\n", static_cast<int>(GetLastError()));
        return false;
    }
    RECT client;
    GetClientRect(window, client);
    view = CreateWindow(DISPLAYCLASS, u"", kViewStyle, client.left, client.top,
                        client.right - client.left, client.bottom - client.top, window,
                        kViewControlId, nullptr);
    if (view == nullptr) {
        return false;
    }
    // The platform has no keyboard focus of its own: the screen page keeps
    // it, on the view unless a dialog is open.
    PostMessage(view, DTM_ENABLESHRINK, 0, kShrinkOn);
    PostMessage(view, DTM_ZOOMLEVEL, 0, kZoomLevel);
    if (!CNetThread::Init(this)) {
        DebugPrint("CNetTread::Init failed, err=%d\n", static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool BrowserWindow::GoToListPage() {
    CountReceivedBytes(0);
    const char16_t* url = listLayout ? kListViewUrl : kListPageUrl;
    UrlParts parts;
    parts.Parse(url);
    ByteBuffer page;
    store_.Serve(parts, page);
    history_.Clear();
    return LoadDocument(url, page.Bytes(), NAV_LOCAL);
}

void BrowserWindow::Navigate(WideStringView url, const char16_t* postData, uint32_t navFlags) {
    CNetThread::CancelAll();
    const WideString address(url);
    UrlParts parts;
    if (parts.Parse(address.c_str()) && parts.local) {
        // Post data has no meaning for the store.
        ByteBuffer document;
        store_.Serve(parts, document);
        if (document.Length() != 0) {
            LoadDocument(parts.url, document.Bytes(), navFlags | NAV_LOCAL);
        }
        return;
    }
    // The request deletes itself on its own thread when it is done.
    if (auto* request =
            new (std::nothrow) CNetThread(REQUEST_PAGE, address.c_str(), postData, 0, navFlags)) {
        request->Start();
    }
}

bool BrowserWindow::LoadDocument(WideStringView url, std::span<const uint8_t> bytes,
                                 uint32_t navFlags) {
    const bool fromRequest = callWindow_ != nullptr && GetCurrentThreadId() != mainThreadId_;
    OnMainThread([&] {
        // A request's document that waited while CancelAll ended the
        // requests belongs to the navigation that was left: CancelAll
        // closes the shared handle before it handles messages.
        if (fromRequest && TheNetState().internet.load() == nullptr) {
            return;
        }
        // The document ends at its first zero byte, or with its bytes.
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        text = text.substr(0, text.find('\0'));
        WideString page;
        const bool palm = (navFlags & NAV_LOCAL) != 0 || HasPalmMark(text);
        // Network images of the page are scaled as the page is laid out.
        palmPage = palm;
        if (palm) {
            RewritePage(std::string(text).c_str(), page);
        } else {
            page = AnsiToWide(text);
        }
        PutDocument(url, page, navFlags);
    });
    return true;
}

bool BrowserWindow::ShowDocument(WideStringView url, WideStringView text, uint32_t navFlags) {
    // A request still running would replace the document with the page of
    // the navigation that was left.
    CNetThread::CancelAll();
    palmPage = HasPalmMark(text);
    PutDocument(url, text, navFlags);
    return true;
}

void BrowserWindow::PutDocument(WideStringView url, WideStringView text, uint32_t navFlags) {
    currentUrl = url;
    UrlParts parts;
    parts.Parse(currentUrl.c_str());
    if (parts.listPage) {
        currentApp.clear();
    } else if (parts.rest.empty()) {
        // A network page has no application part: no application is current.
        currentApp = parts.app;
    }
    const WideString document(text);
    SendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    SendMessage(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(document.c_str()));
    SendMessage(view, DTM_ENDOFSOURCE, 0, 0);
    if ((navFlags & NAV_FROM_HISTORY) == 0) {
        history_.Add(url, (navFlags & NAV_POSTED) != 0 ? text : WideStringView());
    }
}

void BrowserWindow::SetStatusText(WideStringView text) {
    OnMainThread([&] { SetWindowText(statusLabel, text); });
}

void BrowserWindow::CountReceivedBytes(int32_t n) {
    OnMainThread([&] {
        if (n == 0) {
            receivedBytes_ = 0;
            SetWindowText(statusLabel, u"");
            return;
        }
        const int32_t total = receivedBytes_.fetch_add(n) + n;
        SetWindowText(statusLabel, AnsiToWide(std::to_string(total)));
    });
}

void BrowserWindow::SetTitle(WideStringView title) {
    SetWindowText(mainWindow, title.empty() ? WideStringView(kDefaultTitle) : title);
}

void BrowserWindow::EnableCommand(uint32_t commandId, int32_t on) {
    OnMainThread([&] { SendMessage(menuBar, TB_ENABLEBUTTON, commandId, on != 0 ? 1 : 0); });
}

void BrowserWindow::ShowNetworkImage(WideStringView path, uint32_t cookie) {
    OnMainThread([&] { orvella::ShowNetworkImage(view, palmPage.load(), path, cookie); });
}

void BrowserWindow::RequestEnded() {
    if (callWindow_ != nullptr) {
        PostMessage(callWindow_, WM_REQUEST_ENDED, 0, 0);
    }
}

}  // namespace orvella
