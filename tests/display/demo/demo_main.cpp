// orvella_demo: the display server showing a main window with the program's
// menu bar, its dialogs and a message box, without any clipping application.
//
//   orvella_demo [--port N] [--no-browser] [--status-storm] [--bench-pages]
//                [--probe-port N]
//
// Prints the screen's address on its first line of output. The main window
// holds an HTML view showing a test page (kTestPage): every notification of
// the view goes to the status label and, one line each, to the output. Its
// images are answered with generated bitmaps, except the one whose source
// is "3", which fails; the link "pick:date" opens the date dialog, "setfield"
// reports the text of the page's third text field and sets it, and "pick"
// reports the control id of the window 20 pixels left of where it was tapped;
// "wide" shows a page wider than the screen (kWidePage), whose "start" comes
// back. The view is set up as the program sets it up: shrink on, zoom 2.
// The page's title becomes the main window's caption. The page's external
// image names port N of 127.0.0.1 (--probe-port), which the page must never
// ask. With --status-storm the view stays empty. With --bench-pages it shows
// instead a generated page of about 20 KB (paragraphs, a table, links, a
// form) whose links and form load the page they name ("page-7.html") at once
// from the notification, to time a tap until the next page is drawn. The
// Tools menu opens the file-open dialog (Import; the status label shows the
// chosen file's name and size), the settings dialog (Settings...), the time
// dialog (Help, also Ctrl+A) and a Yes/No message box (Remove); the status
// label shows what each returned. List page enables Back and Stop, Back and
// Forward swap which of the two is enabled, Stop disables itself. The OK
// button (also Ctrl+Q) ends the program.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "address/picker_dialogs.h"
#include "base/ascii.h"
#include "base/file_io.h"
#include "base/text_conversion.h"
#include "display/browser_launch.h"
#include "display/display_server.h"
#include "display/display_windows.h"
#include "platform/accelerators.h"
#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/geometry.h"
#include "platform/html_view.h"
#include "platform/menu_bar.h"
#include "platform/message_box.h"
#include "platform/open_file_name.h"
#include "platform/private_uploads.h"
#include "platform/program_resources.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/user_input.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The status label's control id on the menu bar.
constexpr uint32_t kStatusLabelId = 200;
// --status-storm: this many changes of the status label, spread over about
// a second, to watch the page keep up.
constexpr int kStormChanges = 10000;
constexpr int kStormChangesPerPause = 100;
constexpr std::chrono::milliseconds kStormPause{10};

// The HTML view's control id on the main window.
constexpr uint32_t kViewId = 10;
// The index, among the test page's text fields, of the one "setfield" sets.
constexpr uint32_t kSetFieldIndex = 2;
// How far left of a tap on "pick" its field is looked for, in pixels.
constexpr int32_t kPickFieldOffset = 20;
// The port the test page's external image names unless --probe-port says.
constexpr uint16_t kDefaultProbePort = 9;

// The test page: links, forms, images of the program and one of the web,
// a text field without a limit of its own, a script and an event handler
// that must not run. PORT stands for the probe port.
constexpr char kTestPage[] = R"(<html><head><title>Demo page</title>
<script>document.title = "script ran";
fetch("/input", {method: "POST", body: "{}"});</script></head>
<body><p>Welcome. <a href="next.html?a=1&amp;b=2">Next page</a>
<a href="pick:date" onclick="document.title = 'handler ran'">Picker</a></p>
<form action="post.cgi" method="post"><input name="who" value="Jo Ann">
<input type="hidden" name="tag" value="a&amp;b"><input type="submit" value="Send"></form>
<form action="find.cgi?old=1" method="get"><input name="q" value="x y">
<input type="submit" value="Find"></form>
<p><input name="note" maxlength="0" size="12"><a href="pick">&#9660;</a></p>
<p><img src=1 alt="one"> <img src=2 width=40 height=30 alt="two"> <img src=3 alt="three">
<img src="http://127.0.0.1:PORT/should-not-load" alt="web"></p>
<p><a href="setfield">Set field</a></p>
<p><a href="wide">Wide page</a></p>
</body></html>)";

// A page wider than the screen, which the view fits to its width, with a box
// that tries to cover the menu bar.
constexpr char kWidePage[] = R"(<html><head><title>Wide page</title></head><body>
<table width="600" border="1"><tr><td>A table wider than the screen.</td>
<td>Its second column.</td></tr></table><p><a href="start">Start page</a></p>
<div id="overlay" style="position:fixed;left:0;bottom:0;width:240px;height:30px;background:red">
A box that would cover the menu bar</div>
</body></html>)";

// --bench-pages: each generated page is about this long, a large page of a
// clipping application, so that a tap's cost includes a realistic document.
constexpr size_t kBenchPageBytes = 20 * 1024;
// The rows of its table.
constexpr int kBenchTableRows = 24;
// The links of a bench page name pages "page-N.html".
constexpr std::string_view kBenchLinkPrefix = "page-";
constexpr std::string_view kBenchLinkSuffix = ".html";

// The size the program gives its image "1", which the page shows it at.
constexpr int32_t kImageWidth = 24;
constexpr int32_t kImageHeight = 12;

HWND menuBar = nullptr;
HWND statusLabel = nullptr;
HWND view = nullptr;
uint16_t probePort = kDefaultProbePort;
bool statusStorm = false;
bool benchPages = false;

void SetStatus(const std::string& text) {
    SetWindowText(statusLabel, Utf8ToWide(text));
}

// An 8 x 8 bitmap of stripes, owned by whoever it is handed to.
HBITMAP StripedBitmap() {
    constexpr int32_t kSide = 8;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = -kSide;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        auto* pixels = static_cast<uint32_t*>(bits);
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            pixels[i] = (i / kSide) % 2 == 0 ? 0x2060C0 : 0xF0C020;
        }
    }
    return bitmap;
}

// Shows a new document, as the program loads one.
void ShowDocument(const std::string& html) {
    const WideString text = Utf8ToWide(html);
    SendMessage(view, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    SendMessage(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(view, DTM_ENDOFSOURCE, 0, 0);
}

void ShowTestPage() {
    std::string page = kTestPage;
    page.replace(page.find("PORT"), 4, std::to_string(probePort));
    ShowDocument(page);
}

// Generated page `number` of --bench-pages: a heading, links to the next and
// previous pages, a table, a form and paragraphs up to kBenchPageBytes.
// Every page differs in its text, so that each is a new document.
std::string BenchPage(uint32_t number) {
    const auto link = [](uint32_t target, std::string_view text) {
        return "<a href=\"" + std::string(kBenchLinkPrefix) + std::to_string(target) +
               std::string(kBenchLinkSuffix) + "\">" + std::string(text) + "</a>";
    };
    const std::string n = std::to_string(number);
    std::string page = "<html><head><title>Bench page " + n + "</title></head>\n<body>\n";
    page += "<h1>Page " + n + "</h1>\n<p>" + link(number + 1, "Next page") + " | " +
            link(number == 0 ? 0 : number - 1, "Previous page") + "</p>\n";
    page +=
        "<table border=1 width=\"100%\"><tr><th>Station</th><th>Arrives</th>"
        "<th>Departs</th><th>Platform</th></tr>\n";
    for (int row = 0; row < kBenchTableRows; ++row) {
        const std::string r = std::to_string(row);
        page += "<tr><td>" + link(number + 1 + static_cast<uint32_t>(row), "Stop " + r + "/" + n) +
                "</td><td>" + std::to_string(6 + row % 12) + ":" + std::to_string(10 + row) +
                "</td><td>" + std::to_string(6 + row % 12) + ":" + std::to_string(12 + row) +
                "</td><td align=center>" + std::to_string(1 + row % 4) + "</td></tr>\n";
    }
    page += "</table>\n<form action=\"" + std::string(kBenchLinkPrefix) +
            std::to_string(number + 1) + std::string(kBenchLinkSuffix) +
            "\" method=\"get\"><p>From <input name=\"from\" value=\"Central\" size=10>"
            " to <input name=\"to\" size=10 maxlength=30></p><p><select name=\"when\">"
            "<option>Today</option><option>Tomorrow</option></select>"
            " <input type=\"checkbox\" name=\"direct\" value=\"1\"> Direct only"
            " <input type=\"submit\" value=\"Find trains\"></p></form>\n";
    for (uint32_t paragraph = 0; page.size() < kBenchPageBytes; ++paragraph) {
        const std::string p = std::to_string(paragraph);
        page += "<p><b>Notice " + p + " of page " + n +
                ".</b> Services on this line run every twenty minutes during the day and "
                "every hour in the evening; <i>weekend timetables</i> differ. See " +
                link(number + 2 + paragraph, "the timetable for line " + p) +
                " or <font color=\"#aa0000\">the fares</font> before you travel. Tickets "
                "bought on board cost more than tickets bought at the station.</p>\n";
    }
    page += "</body></html>";
    return page;
}

// Shows the bench page a target names ("page-7.html", with or without a
// query); false for any other target.
bool FollowBenchLink(const WideString& target) {
    const std::string text = WideToUtf8(target);
    const std::string_view rest = std::string_view(text).substr(0, text.find('?'));
    if (!rest.starts_with(kBenchLinkPrefix) || !rest.ends_with(kBenchLinkSuffix)) {
        return false;
    }
    const std::string_view digits = rest.substr(
        kBenchLinkPrefix.size(), rest.size() - kBenchLinkPrefix.size() - kBenchLinkSuffix.size());
    uint32_t number = 0;
    if (!ParseDecimal(digits, number)) {
        return false;
    }
    ShowDocument(BenchPage(number));
    return true;
}

const char* NoticeName(uint32_t code) {
    switch (code) {
        case NM_HOTSPOT:
            return "NM_HOTSPOT";
        case NM_INLINE_IMAGE:
            return "NM_INLINE_IMAGE";
        case NM_TITLE:
            return "NM_TITLE";
        case NM_CONTEXTMENU:
            return "NM_CONTEXTMENU";
        default:
            return "NM_OTHER";
    }
}

// The program's answer to an image: a bitmap for "1" and "2", a failure
// for every other source.
void AnswerImage(const WideString& source, uint32_t cookie) {
    if (source == u"1" || source == u"2") {
        INLINEIMAGEINFO answer;
        answer.dwCookie = cookie;
        answer.hbm = StripedBitmap();
        answer.bOwnBitmap = 1;
        if (source == u"1") {
            answer.iOrigWidth = kImageWidth;
            answer.iOrigHeight = kImageHeight;
        }
        if (SendMessage(view, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&answer)) != 0) {
            return;
        }
    }
    SendMessage(view, DTM_IMAGEFAIL, 0, cookie);
}

// Shows the date dialog over the window and the answer on the status label.
void PickDate(HWND window);

// What the program does with a link of the test page.
void FollowLink(const WideString& target) {
    if (benchPages && FollowBenchLink(target)) {
        return;
    }
    if (target == u"setfield") {
        const HWND field = GetDlgItem(view, kFirstFieldControlId + kSetFieldIndex);
        SetStatus("Field was: " + WideToUtf8(GetWindowText(field)));
        SetWindowText(field, u"Set by program");
    } else if (target == u"wide") {
        ShowDocument(kWidePage);
    } else if (target == u"start") {
        ShowTestPage();
    } else if (target == u"pick:date") {
        PickDate(GetParent(view));
    } else if (target == u"pick") {
        POINT tap;
        GetCursorPos(tap);
        const HWND found = WindowFromPoint({tap.x - kPickFieldOffset, tap.y});
        SetStatus("Left of the tap: " + (found == nullptr ? std::string("nothing")
                                                          : std::to_string(GetDlgCtrlID(found))));
    }
}

// JSON text that never throws: a text that is not UTF-8 is shown replaced.
std::string Dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Notice(const NM_HTMLVIEW& notice) {
    const nlohmann::json target =
        notice.szTarget ? nlohmann::json(WideToUtf8(notice.szTarget)) : nlohmann::json();
    const nlohmann::json data =
        notice.szData ? nlohmann::json(WideToUtf8(notice.szData)) : nlohmann::json();
    const nlohmann::json line = {{"notice", NoticeName(notice.hdr.code)},
                                 {"target", target},
                                 {"data", data},
                                 {"cookie", notice.dwCookie}};
    std::printf("%s\n", Dump(line).c_str());
    std::fflush(stdout);
    SetStatus(std::string(NoticeName(notice.hdr.code)) + " " + Dump(target) + " " + Dump(data));
    if (notice.hdr.code == NM_INLINE_IMAGE && notice.szTarget != nullptr) {
        AnswerImage(notice.szTarget, notice.dwCookie);
    } else if (notice.hdr.code == NM_HOTSPOT && notice.szTarget != nullptr) {
        FollowLink(notice.szTarget);
    } else if (notice.hdr.code == NM_TITLE && notice.szTarget != nullptr) {
        // The program's caption follows the document's title.
        SetWindowText(GetParent(view), notice.szTarget);
    }
}

void EnableButton(uint32_t command, bool enable) {
    SendMessage(menuBar, TB_ENABLEBUTTON, command, MAKELPARAM(enable ? 1 : 0, 0));
}

std::string settingsRead;

intptr_t SettingsProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHInitDialog(info);
        SetDlgItemText(dialog, IDC_ZIP_CODE, u"00000");
        CheckRadioButton(dialog, IDC_ICON_LAYOUT, IDC_LIST_LAYOUT, IDC_ICON_LAYOUT);
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        const bool list = IsDlgButtonChecked(dialog, IDC_LIST_LAYOUT) != 0;
        settingsRead = "zip " + WideToUtf8(GetWindowText(GetDlgItem(dialog, IDC_ZIP_CODE))) +
                       (list ? ", list" : ", icons");
        return EndDialog(dialog, 1);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_CLEAR_CACHE) {
        settingsRead = "cache cleared";
        return 1;
    }
    return message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && EndDialog(dialog, 0);
}

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

void PickDate(HWND window) {
    if (DateDialog(window, u"")) {
        const SYSTEMTIME& chosen = ChosenDate();
        SetStatus("Date: " + std::to_string(chosen.wYear) + "-" + TwoDigits(chosen.wMonth) + "-" +
                  TwoDigits(chosen.wDay));
    } else {
        SetStatus("Date: cancelled");
    }
}

// The program's own request: the one filter, an empty buffer of 260 units.
void OpenFile(HWND window) {
    char16_t path[260] = {};
    OPENFILENAME request;
    request.hwndOwner = window;
    request.lpstrFilter = u"Web Cliping App(*.pqa)\0*.pqa\0";
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = 260;
    request.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileName(&request)) {
        SetStatus("Open: cancelled");
        return;
    }
    const std::string chosenPath = WideToUtf8(path);
    ByteBuffer bytes;
    const FileReadError error = ReadWholeFile(chosenPath, kMaxUploadBytes, bytes);
    const std::string name = chosenPath.substr(chosenPath.rfind('/') + 1);
    SetStatus(error == FileReadError::None
                  ? "Opened " + name + ": " + std::to_string(bytes.Length()) + " bytes"
                  : "Opened " + name + ", which " +
                        DescribeFileReadError(error, kMaxUploadBytes, errno));
}

void RunCommand(HWND window, uint32_t command) {
    switch (command) {
        case IDM_IMPORT:
            OpenFile(window);
            break;
        case IDM_HELP:
            if (TimeDialog(window, u"")) {
                SetStatus("Time: " + TwoDigits(ChosenTime().wHour) + ":" +
                          TwoDigits(ChosenTime().wMinute));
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
            const int answer = MessageBox(window, u"Remove the application?", u"Remove",
                                          MB_YESNO | MB_ICONQUESTION);
            SetStatus(answer == IDYES  ? "Answer: Yes"
                      : answer == IDNO ? "Answer: No"
                                       : "Answer: none");
            break;
        }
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
        case IDOK:
            DestroyWindow(window);
            break;
        default:
            break;
    }
}

LRESULT MainProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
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
            const auto buttons = ProgramToolbarButtons();
            SendMessage(menuBar, TB_ADDBUTTONSW, buttons.size(),
                        reinterpret_cast<LPARAM>(buttons.data()));
            statusLabel = CreateWindow(WC_STATIC, u"Ready", WS_CHILD | WS_VISIBLE | SS_LEFT,
                                       menuBar, kStatusLabelId, nullptr);
            RECT client;
            GetClientRect(window, client);
            view = CreateWindow(DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, window, kViewId, nullptr);
            if (statusLabel == nullptr || view == nullptr) {
                return -1;
            }
            MoveWindow(view, 0, 0, client.right - client.left,
                       client.bottom - client.top - kMenuBarHeight, false);
            // As the program sets up its view: a wide page fitted to the
            // screen, the middle zoom level.
            PostMessage(view, DTM_ENABLESHRINK, 0, ~LPARAM{0});
            PostMessage(view, DTM_ZOOMLEVEL, 0, 2);
            // The storm watches the status label alone, which the view's
            // notifications would change.
            if (benchPages) {
                ShowDocument(BenchPage(1));
            } else if (!statusStorm) {
                ShowTestPage();
            }
            return 0;
        }
        case WM_NOTIFY:
            if (wParam == kViewId) {
                Notice(*reinterpret_cast<const NM_HTMLVIEW*>(lParam));
            }
            return 0;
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
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--no-browser") {
            options.noBrowser = true;
        } else if (argument == "--status-storm") {
            statusStorm = true;
        } else if (argument == "--bench-pages") {
            benchPages = true;
        } else if (argument == "--probe-port" && i + 1 < argc) {
            if (!ParseDecimal(argv[++i], probePort)) {
                return false;
            }
        } else if (argument == "--port" && i + 1 < argc) {
            uint16_t port = 0;
            if (!ParseDecimal(argv[++i], port)) {
                return false;
            }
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
        std::fprintf(stderr,
                     "usage: orvella_demo [--port N] [--no-browser] [--status-storm] "
                     "[--bench-pages] [--probe-port N]\n");
        return 2;
    }
    DisplayServer server;
    DisplayWindows windows(server.State());
    windows.InstallInputHandler(server);
    SetDisplaySink(&windows);
    if (!server.Start(options.display)) {
        std::fprintf(stderr, "orvella_demo: no port to listen on\n");
        SetDisplaySink(nullptr);
        return 1;
    }
    std::printf("%s\n", server.Address().c_str());
    std::fflush(stdout);

    InitHTMLControl(ProgramInstance());
    RegisterClass({u"ORVELLA", &MainProcedure});
    const HWND main = CreateWindow(u"ORVELLA", u"Tessaly", WS_VISIBLE, nullptr, 0, nullptr);
    if (main == nullptr) {
        std::fprintf(stderr, "orvella_demo: the main window could not be made\n");
        SetDisplaySink(nullptr);
        return 1;
    }
    SetForegroundWindow(main);
    BrowserLauncher browser;
    browser.Open(server.Address(),
                 options.noBrowser ? BrowserChoice::DontOpen : BrowserChoice::Open);
    if (statusStorm) {
        StatusStorm();
    }

    const HACCEL accelerators = LoadAccelerators(ProgramInstance(), IDR_ACCELERATORS);
    MSG msg;
    while (GetMessage(msg)) {
        if (!TranslateAccelerator(main, accelerators, msg)) {
            DispatchMessage(msg);
        }
    }
    SetDisplaySink(nullptr);
    server.Stop();
    return 0;
}

}  // namespace
}  // namespace orvella

int main(int argc, char** argv) {
    return orvella::Run(argc, argv);
}
