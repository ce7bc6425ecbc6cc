#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "address/nav_history.h"
#include "base/text_conversion.h"
#include "net/net_owner.h"
#include "platform/html_view_messages.h"
#include "platform/window.h"

namespace orvella {

class PqaReader;
class UrlParts;

// The view's control id on the main window.
inline constexpr uint32_t kViewControlId = 10;
// The caption when a document has no title.
inline constexpr char16_t kDefaultTitle[] = u"Tessaly";

// The main window's browser side: it makes the HTML view, turns every
// navigation into a page of the store or a web request, puts documents into
// the view, keeps the status label and the caption, and answers the view's
// notifications (links, forms, pickers, images, titles). The shell side
// (the window class, the menu bar, the commands) is in src/shell.
//
// Everything runs on the main thread, which owns the windows. The calls that
// network requests make on their own threads (LoadDocument, SetStatusText,
// CountReceivedBytes, EnableCommand, ShowNetworkImage) are carried out on
// the main thread: a call from another thread waits until the main thread
// has done it, so the window state and the history never race.
//
//   PqaReader store;  NavHistory history;
//   BrowserWindow browser(store, history);
//   browser.mainWindow = window; browser.menuBar = bar; browser.statusLabel = label;
//   browser.CreateView(window);
//   history.Init(&browser);
//   browser.GoToListPage();
class BrowserWindow final : public NetOwner, public HistoryOwner {
  public:
    BrowserWindow(PqaReader& store, NavHistory& history);
    ~BrowserWindow() override;
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // Makes the view (DISPLAYCLASS, control id 10) over the main window's
    // client area, shrink on and zoom level 2, and opens the network's
    // Internet handle with this window as the receiver of its calls. False
    // (with a diagnostics line) when the view library, the view or the
    // handle fails; the program goes on without them.
    bool CreateView(HWND window);

    // Resets the byte count, clears the history and shows the list page in
    // the layout of `listLayout` ("/" or "/ListView"). Running requests go on.
    bool GoToListPage();

    // Cancels every request, then shows the store's answer for a local URL
    // (nothing at all when the store has none) or starts a page request.
    void Navigate(WideStringView url, const char16_t* postData, uint32_t navFlags) override;

    // A document for the view, up to its first zero byte: a Palm page
    // ("PalmComputingPlatform" or "palmcomputingplatform" in those bytes, or
    // NAV_LOCAL) is rewritten, another is taken as ANSI text; then as
    // PutDocument. Any thread.
    bool LoadDocument(WideStringView url, std::span<const uint8_t> bytes,
                      uint32_t navFlags) override;
    // A text as it was shown before (a posted answer the history replays):
    // cancels every request, as a navigation does, takes palmPage from the
    // Palm marks in the text, then as PutDocument.
    bool ShowDocument(WideStringView url, WideStringView text, uint32_t navFlags) override;

    void SetStatusText(WideStringView text) override;
    void CountReceivedBytes(int32_t n) override;
    // The main window's caption; kDefaultTitle for an empty title.
    void SetTitle(WideStringView title);
    void EnableCommand(uint32_t commandId, int32_t on) override;
    void ShowNetworkImage(WideStringView path, uint32_t cookie) override;
    // Posts the main thread a message, so that CancelAll wakes. Any thread.
    void RequestEnded() override;

    // The view's notifications, from the main window's WM_NOTIFY.
    void OnNotify(const NM_HTMLVIEW& notice);
    void OnLinkClicked(WideStringView target, const char16_t* data);
    void OnInlineImage(WideStringView source, uint32_t cookie);

    // Set by the shell.
    HWND mainWindow = nullptr;
    HWND menuBar = nullptr;
    HWND statusLabel = nullptr;
    // The list page's layout, as the settings hold it: true for the list.
    bool listLayout = false;

    HWND view = nullptr;
    // The file name of the current application in the store ("Help.pqa");
    // empty when none is current.
    WideString currentApp;
    // The address of the document shown: the base of its links and images.
    WideString currentUrl;
    // Whether the last document was a Palm page; read by network requests
    // to scale their images.
    std::atomic<bool> palmPage{true};

  private:
    // Runs `work` on the main thread: at once when called there, else
    // through a message to callWindow_ that the caller waits for.
    template <typename Work>
    void OnMainThread(Work&& work);
    // The date or time picker behind the field left of the tap.
    void FillPickerField(bool date);
    // Sets currentUrl and currentApp, hands the text to the view and records
    // it in the history unless NAV_FROM_HISTORY (with its text when
    // NAV_POSTED).
    void PutDocument(WideStringView url, WideStringView text, uint32_t navFlags);
    // A picture of the store for the view, at the size it is shown.
    void ShowStoreImage(const UrlParts& parts, const WideString& url, uint32_t cookie);

    PqaReader& store_;
    NavHistory& history_;
    std::atomic<int32_t> receivedBytes_{0};
    // A hidden child of the main window that carries the calls of other
    // threads to the main thread, which owns it.
    HWND callWindow_ = nullptr;
    uint32_t mainThreadId_ = 0;
};

}  // namespace orvella
