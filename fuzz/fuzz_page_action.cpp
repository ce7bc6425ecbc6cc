// Hands arbitrary actions of the page to the display's adapter while windows
// of several kinds are shown: a main window with the program's menu bar and
// its status label, an HTML view showing a document with a link, a form, an
// image and a text field, and an edit field, a push button, a radio button,
// a month calendar and a time picker. Whatever the input, the adapter
// answers with a status the page knows, and a reason for every refusal.
//
// The windows belong to the fuzzing thread, which also hands the actions on:
// a message sent to a window of the calling thread is taken at once, so no
// action waits for another thread. What the actions post is dropped unread
// after each input, so the windows stay as they are for the next.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "display/display_windows.h"
#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/html_view.h"
#include "platform/menu_bar.h"
#include "platform/message_queue.h"
#include "platform/program_resources.h"
#include "platform/window.h"

namespace {

using namespace orvella;

constexpr char16_t kMainClass[] = u"FUZZ_MAIN";
constexpr char16_t kDocument[] =
    u"<title>T</title><a href=next.html>Next</a><img src=a.gif>"
    u"<form action=find><input name=q maxlength=8></form>";

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

LRESULT MainProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// The screen the actions are for, made once for the whole run.
struct FuzzScreen {
    ScreenState state;
    DisplayWindows windows{state};

    FuzzScreen() {
        SetDisplaySink(&windows);
        InitHTMLControl(nullptr);
        RegisterClass({kMainClass, &MainProcedure});
        const HWND main = CreateWindow(kMainClass, u"Main", WS_VISIBLE, nullptr, 0, nullptr);
        Check(main != nullptr);
        SHMENUBARINFO info;
        info.hwndParent = main;
        info.nToolBarId = IDR_MENU;
        info.hInstRes = ProgramInstance();
        info.nBmpId = IDB_TOOLBAR;
        info.cBmpImages = kToolbarImageCount;
        Check(SHCreateMenuBar(info));
        const auto buttons = ProgramToolbarButtons();
        SendMessage(info.hwndMB, TB_ADDBUTTONSW, buttons.size(),
                    reinterpret_cast<LPARAM>(buttons.data()));
        CreateWindow(WC_STATIC, u"Ready", WS_CHILD | WS_VISIBLE, info.hwndMB, 1, nullptr);
        const HWND view = CreateWindow(DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, main, 10, nullptr);
        SendMessage(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(kDocument));
        SendMessage(view, DTM_ENDOFSOURCE, 0, 0);
        CreateWindow(WC_EDIT, u"", WS_CHILD | WS_VISIBLE, main, 11, nullptr);
        CreateWindow(WC_BUTTON, u"Ok", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, main, 12, nullptr);
        CreateWindow(WC_BUTTON, u"One", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, main, 13,
                     nullptr);
        CreateWindow(MONTHCAL_CLASS, u"", WS_CHILD | WS_VISIBLE, main, 14, nullptr);
        CreateWindow(DATETIMEPICK_CLASS, u"", WS_CHILD | WS_VISIBLE, main, 15, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzScreen screen;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json action = nlohmann::json::parse(text, nullptr, false);
    const DisplayResult result = screen.windows.HandleAction(action);
    const int status = result.status;
    Check(status == 204 || status == 400 || status == 404 || status == 409);
    Check((status == 204) == result.reason.empty());
    MSG msg;
    while (PeekMessage(msg, PM_REMOVE)) {
    }
    return 0;
}
