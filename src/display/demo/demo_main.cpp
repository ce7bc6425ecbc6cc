// orvella_demo: the display server showing a main window with the program's
// menu bar, its dialogs and a message box, without any clipping application.
//
//   orvella_demo [--port N] [--no-browser] [--status-storm]
//
// Prints the screen's address on its first line of output. The Tools menu
// opens the date dialog (Import), the settings dialog (Settings...), the time
// dialog (Help, also Ctrl+A) and a Yes/No message box (Remove); the status
// label shows what each returned. List page enables Back and Stop, Back and
// Forward swap which of the two is enabled, Stop disables itself. The OK
// button (also Ctrl+Q) ends the program.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/text_conversion.h"
#include "display/browser_launch.h"
#include "display/display_server.h"
#include "display/display_windows.h"
#include "platform/accelerators.h"
#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/menu_bar.h"
#include "platform/message_box.h"
#include "platform/program_resources.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The status label's control id on the menu bar.
constexpr uint32_t kStatusLabelId = 200;
// --status-storm: this many changes of the status label, spread over about
// a second, to watch the page keep up.
constexpr int kStormChanges = 10000;
// With 10000 changes and a pause after every 100, the storm sleeps 100 times for 10 ms each, which
// is where its second comes from.
constexpr int kStormChangesPerPause = 100;
constexpr std::chrono::milliseconds kStormPause{10};

// Set by the main window's WM_CREATE; SetStatus and EnableButton act on them, and the storm only
// runs after CreateWindow has returned a window.
HWND menuBar = nullptr;
HWND statusLabel = nullptr;

void SetStatus(const std::string& text) {
    // The status text is kept as UTF-8 and turned into wide text only for the label.
    SetWindowText(statusLabel, Utf8ToWide(text));
}

void EnableButton(uint32_t command, bool enable) {
    // The button is named by its command id in wParam; the low word of lParam is the enabled flag.
    SendMessage(menuBar, TB_ENABLEBUTTON, command, MAKELPARAM(enable ? 1 : 0, 0));
}

// Shared by the date and time dialogs: on OK each fills it, and RunCommand reads only the fields
// its own dialog set (year, month and day after Import; hour and minute after Help).
SYSTEMTIME chosen;

// Ok reads the control's value into `chosen` and ends the dialog with 1;
// Cancel ends it with 0.
bool AnswerOkOrCancel(HWND dialog, WPARAM wParam, uint32_t controlId, uint32_t getMessage) {
    if (LOWORD(wParam) == IDOK) {
        SendDlgItemMessage(dialog, controlId, getMessage, 0, reinterpret_cast<LPARAM>(&chosen));
        return EndDialog(dialog, 1);
    }
    // Any command other than OK or Cancel yields false, leaving the message to the default
    // handling.
    return LOWORD(wParam) == IDCANCEL && EndDialog(dialog, 0);
}

intptr_t DateProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        return 1;
    }
    return message == WM_COMMAND && AnswerOkOrCancel(dialog, wParam, IDC_CALENDAR, MCM_GETCURSEL);
}

intptr_t TimeProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The picker shows 12-hour time with an AM/PM mark; the value read back on OK is still a
        // SYSTEMTIME, whose wHour RunCommand prints as it stands.
        SendDlgItemMessage(dialog, IDC_TIME_PICKER, DTM_SETFORMATW, 0,
                           reinterpret_cast<LPARAM>(u"hh:mm tt"));
        return 1;
    }
    return message == WM_COMMAND &&
           AnswerOkOrCancel(dialog, wParam, IDC_TIME_PICKER, DTM_GETSYSTEMTIME);
}

// Written by SettingsProcedure and read by RunCommand once the dialog has ended; RunCommand clears
// it before each opening.
std::string settingsRead;

intptr_t SettingsProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHInitDialog(info);
        // The dialog opens with zip 00000 and the icon layout chosen, so OK without changes gives
        // "Settings: zip 00000, icons".
        SetDlgItemText(dialog, IDC_ZIP_CODE, u"00000");
        CheckRadioButton(dialog, IDC_ICON_LAYOUT, IDC_LIST_LAYOUT, IDC_ICON_LAYOUT);
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        // Only the list button decides the layout: whenever it is not checked the result reads as
        // icons.
        const bool list = IsDlgButtonChecked(dialog, IDC_LIST_LAYOUT) != 0;
        settingsRead = "zip " + WideToUtf8(GetWindowText(GetDlgItem(dialog, IDC_ZIP_CODE))) +
                       (list ? ", list" : ", icons");
        return EndDialog(dialog, 1);
    }
    // Handled without ending the dialog, so the user stays in it; a later OK replaces this text.
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_CLEAR_CACHE) {
        settingsRead = "cache cleared";
        return 1;
    }
    return message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && EndDialog(dialog, 0);
}

// Pads to two digits: 7 gives "07", 12 stays "12".
std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

void RunCommand(HWND window, uint32_t command) {
    switch (command) {
        case IDM_IMPORT:
            // Only OK ends the dialog with 1; Cancel's 0, or any other result, shows as cancelled.
            // Month 3 and day 5 print as "-03-05".
            if (DialogBox(ProgramInstance(), IDD_DATE, window, &DateProcedure) == 1) {
                SetStatus("Date: " + std::to_string(chosen.wYear) + "-" + TwoDigits(chosen.wMonth) +
                          "-" + TwoDigits(chosen.wDay));
            } else {
                SetStatus("Date: cancelled");
            }
            break;
        case IDM_HELP:
            if (DialogBox(ProgramInstance(), IDD_TIME, window, &TimeProcedure) == 1) {
                SetStatus("Time: " + TwoDigits(chosen.wHour) + ":" + TwoDigits(chosen.wMinute));
            } else {
                SetStatus("Time: cancelled");
            }
            break;
        case IDM_SETTINGS:
            settingsRead.clear();
            SetStatus(DialogBox(ProgramInstance(), IDD_SETTINGS, window, &SettingsProcedure) == 1
                          ? "Settings: " + settingsRead
                          : "Settings: cancelled");
            break;
        case IDM_REMOVE: {
            // Any answer other than IDYES or IDNO is shown as "none".
            const int answer = MessageBox(window, u"Remove the application?", u"Remove",
                                          MB_YESNO | MB_ICONQUESTION);
            SetStatus(answer == IDYES  ? "Answer: Yes"
                      : answer == IDNO ? "Answer: No"
                                       : "Answer: none");
            break;
        }
        // List page enables Back and Stop; after that Back and Forward each disable themselves and
        // enable the other.
        case IDM_LIST_PAGE:
            EnableButton(IDM_BACK, true);
            EnableButton(IDM_STOP, true);
            SetStatus("List page");
            break;
        case IDM_BACK:
            EnableButton(IDM_BACK, false);
            EnableButton(IDM_FORWARD, true);
            SetStatus("Back");
            break;
        case IDM_FORWARD:
            EnableButton(IDM_FORWARD, false);
            EnableButton(IDM_BACK, true);
            SetStatus("Forward");
            break;
        case IDM_STOP:
            EnableButton(IDM_STOP, false);
            SetStatus("Stopped");
            break;
        // Destroying the window leads to WM_DESTROY, whose PostQuitMessage ends the message loop
        // in Run.
        case IDOK:
            DestroyWindow(window);
            break;
        default:
            break;
    }
}

LRESULT MainProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Returning -1 refuses the window's creation, which Run then reports through its nullptr
        // check.
        case WM_CREATE: {
            SHMENUBARINFO info;
            info.hwndParent = window;
            info.nToolBarId = IDR_MENU;
            info.hInstRes = ProgramInstance();
            info.nBmpId = IDB_TOOLBAR;
            info.cBmpImages = kToolbarImageCount;
            if (!SHCreateMenuBar(info)) {
                return -1;
            }
            menuBar = info.hwndMB;
            // `buttons` holds the array whose address is passed, so it must live until
            // TB_ADDBUTTONSW returns.
            const auto buttons = ProgramToolbarButtons();
            SendMessage(menuBar, TB_ADDBUTTONSW, buttons.size(),
                        reinterpret_cast<LPARAM>(buttons.data()));
            // The label is a child of the menu bar, so it can only be made after menuBar is set.
            statusLabel = CreateWindow(WC_STATIC, u"Ready", WS_CHILD | WS_VISIBLE | SS_LEFT,
                                       menuBar, kStatusLabelId, nullptr);
            // The HTML view (control id 10, a child of this window) goes here
            // once the platform offers it.
            return statusLabel == nullptr ? -1 : 0;
        }
        case WM_COMMAND:
            RunCommand(window, LOWORD(wParam));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// Runs on the main thread before the message loop, so no window message is handled until all 10000
// changes are made.
void StatusStorm() {
    for (int i = 1; i <= kStormChanges; ++i) {
        SetStatus("Status " + std::to_string(i));
        if (i % kStormChangesPerPause == 0) {
            std::this_thread::sleep_for(kStormPause);
        }
    }
}

struct Options {
    DisplayOptions display;
    bool noBrowser = false;
    bool statusStorm = false;
};

// An unknown argument, or --port as the last argument with no value, falls to the final else and
// fails.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--no-browser") {
            options.noBrowser = true;
        } else if (argument == "--status-storm") {
            options.statusStorm = true;
        } else if (argument == "--port" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            // Parsing straight into uint16_t refuses 70000 as out of range, and the end check
            // refuses "80x".
            uint16_t port = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size()) {
                return false;
            }
            // One attempt makes Start try just this port; without --port, DisplayOptions keeps its
            // defaults.
            options.display = {.port = port, .portAttempts = 1};
        } else {
            return false;
        }
    }
    return true;
}

int Run(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: orvella_demo [--port N] [--no-browser] [--status-storm]\n");
        return 2;
    }
    // The windows are wired to the server's state and input and made the display sink before
    // Start; every later return clears the sink, since `windows` goes with this function.
    DisplayServer server;
    DisplayWindows windows(server.State());
    windows.InstallInputHandler(server);
    SetDisplaySink(&windows);
    if (!server.Start(options.display)) {
        std::fprintf(stderr, "orvella_demo: no port to listen on\n");
        SetDisplaySink(nullptr);
        return 1;
    }
    // The address carries the access token; it is flushed at once so that a program reading a pipe
    // gets the first line without waiting.
    std::printf("%s\n", server.Address().c_str());
    std::fflush(stdout);

    RegisterClass({u"ORVELLA", &MainProcedure});
    // Making the window runs WM_CREATE, which builds the menu bar and the status label that the
    // storm and commands use.
    const HWND main = CreateWindow(u"ORVELLA", u"Tessaly", WS_VISIBLE, nullptr, 0, nullptr);
    if (main == nullptr) {
        std::fprintf(stderr, "orvella_demo: the main window could not be made\n");
        SetDisplaySink(nullptr);
        return 1;
    }
    SetForegroundWindow(main);
    // The address is already printed, so with --no-browser the user still has it.
    OpenBrowser(server.Address(),
                options.noBrowser ? BrowserChoice::DontOpen : BrowserChoice::Open);
    if (options.statusStorm) {
        StatusStorm();
    }

    // Keys in the accelerator table become WM_COMMAND messages; a message TranslateAccelerator
    // handled is not dispatched again.
    const HACCEL accelerators = LoadAccelerators(ProgramInstance(), IDR_ACCELERATORS);
    MSG msg;
    while (GetMessage(msg)) {
        if (!TranslateAccelerator(main, accelerators, msg)) {
            DispatchMessage(msg);
        }
    }
    // The sink is cleared before the server stops, once the loop has ended with the window.
    SetDisplaySink(nullptr);
    server.Stop();
    return 0;
}

}  // namespace
}  // namespace orvella

int main(int argc, char** argv) {
    return orvella::Run(argc, argv);
}
