#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "display/display_windows.h"
#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/html_view.h"
#include "platform/menu_bar.h"
#include "platform/message_box.h"
#include "platform/open_file_name.h"
#include "platform/private_uploads.h"
#include "platform/program_resources.h"
#include "platform/test_bitmap.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using nlohmann::json;

// The adapter installed as the platform's display for as long as it lives,
// with a reader of its entries as the page reads them.
struct ShownScreen {
    ScreenState state;
    DisplayWindows windows{state};
    std::shared_ptr<ScreenState::Subscription> reader =
        state.Subscribe(std::chrono::milliseconds(0));
    std::map<std::string, json> entries;
    // How many batches set each entry.
    std::map<std::string, int> setCounts;

    ShownScreen() { SetDisplaySink(&windows); }
    ~ShownScreen() { SetDisplaySink(nullptr); }
    ShownScreen(const ShownScreen&) = delete;
    ShownScreen& operator=(const ShownScreen&) = delete;

    // Reads batches until `done` holds; false when none came in time.
    bool WaitUntil(const std::function<bool()>& done) {
        while (!done()) {
            ScreenBatch batch;
            if (reader->Next(batch, std::chrono::seconds(10)) != BatchWait::Batch) {
                return false;
            }
            if (batch.full) {
                entries.clear();
            }
            for (const auto& [id, value] : batch.changed) {
                entries[std::to_string(id)] = *value;
                ++setCounts[std::to_string(id)];
            }
            for (const ScreenEntryId id : batch.removed) {
                entries.erase(std::to_string(id));
            }
        }
        return true;
    }
    // Reads batches until an entry satisfies `wanted`; returns its id.
    std::string WaitFor(const std::function<bool(const json&)>& wanted) {
        std::string found;
        WaitUntil([&] {
            for (const auto& [id, entry] : entries) {
                if (wanted(entry)) {
                    found = id;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::string WaitForVisible(const char* kind) {
        return WaitFor([kind](const json& entry) {
            return entry["kind"] == kind && entry["visible"] == true;
        });
    }
    // The id of the visible child of `parent` with the control id.
    std::string WaitForChild(const std::string& parent, uint32_t controlId) {
        return WaitFor([&](const json& entry) {
            return entry["parent"] == parent && entry["controlId"] == controlId;
        });
    }
};

json Action(const char* type, const std::string& window, json fields = json::object()) {
    fields["type"] = type;
    fields["window"] = window;
    return fields;
}

// A main window with the program's menu bar and toolbar buttons.
struct MainWithMenuBar {
    CommandWindow main{WS_VISIBLE};
    HWND bar = nullptr;

    MainWithMenuBar() {
        SHMENUBARINFO info;
        info.hwndParent = main.window;
        info.nToolBarId = IDR_MENU;
        info.hInstRes = ProgramInstance();
        info.nBmpId = IDB_TOOLBAR;
        info.cBmpImages = kToolbarImageCount;
        if (SHCreateMenuBar(info)) {
            bar = info.hwndMB;
            const auto buttons = ProgramToolbarButtons();
            SendMessage(bar, TB_ADDBUTTONSW, buttons.size(),
                        reinterpret_cast<LPARAM>(buttons.data()));
        }
    }
};

void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        WaitMessage(std::chrono::milliseconds(5));
        MSG msg;
        while (PeekMessage(msg, PM_REMOVE)) {
            DispatchMessage(msg);
        }
    }
}

// The program's menu bar on a main window, shown through the adapter.
class ShownMenuBar : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(shown.bar, nullptr); }

    const Watchdog watchdog;
    ShownScreen screen;
    MainWithMenuBar shown;
    const std::string bar = DisplayWindows::WindowId(shown.bar);
};

TEST_F(ShownMenuBar, IsShownAndTakesOnlyItsOwnCommands) {
    const std::string main = screen.WaitForVisible("mainWindow");
    EXPECT_EQ(main, DisplayWindows::WindowId(shown.main.window));
    screen.WaitFor([&](const json& entry) {
        return entry["kind"] == "menuBar" && entry["toolbarButtons"].size() == 6;
    });
    const json entry = screen.entries.at(bar);
    EXPECT_EQ(entry["parent"], main);
    EXPECT_EQ(entry["menuButtons"][0]["text"], "Tools");
    EXPECT_EQ(entry["menuButtons"][0]["items"][3]["text"], "Settings...");
    EXPECT_EQ(entry["menuButtons"][0]["items"][2]["separator"], true);
    const json& back = entry["toolbarButtons"][2];
    EXPECT_EQ(back["command"], IDM_BACK);
    EXPECT_EQ(back["imageName"], "Back");
    EXPECT_EQ(back["enabled"], false);
    EXPECT_EQ(entry["toolbarButtons"][1]["enabled"], true);

    RunOnOtherThreadWhilePumping([&] {
        EXPECT_TRUE(
            screen.windows.HandleAction(Action("command", bar, {{"command", IDM_SETTINGS}})));
        EXPECT_TRUE(
            screen.windows.HandleAction(Action("command", bar, {{"command", IDM_LIST_PAGE}})));
        // Not on the bar at all, or a menu button rather than a pick.
        EXPECT_FALSE(screen.windows.HandleAction(Action("command", bar, {{"command", 999}})));
        EXPECT_FALSE(screen.windows.HandleAction(Action("command", bar, {{"command", IDM_TOOLS}})));
        // A command to a window that is not a menu bar.
        EXPECT_FALSE(screen.windows.HandleAction(Action("command", main, {{"command", IDM_BACK}})));
    });
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(shown.main.commands, (std::vector<uint32_t>{IDM_SETTINGS, IDM_LIST_PAGE}));

    // Where the page drew the windows decides which one a tap falls on.
    EXPECT_TRUE(screen.windows.HandleAction(Action("box", main, {{"box", {0, 0, 240, 320}}})));
    EXPECT_TRUE(screen.windows.HandleAction(Action("box", bar, {{"box", {0, 294, 240, 320}}})));
    EXPECT_EQ(WindowFromPoint({100, 300}), shown.bar);
    EXPECT_EQ(WindowFromPoint({100, 100}), shown.main.window);

    SendMessage(shown.bar, TB_ENABLEBUTTON, IDM_BACK, MAKELPARAM(1, 0));
    screen.WaitFor([&](const json& e) {
        return e["kind"] == "menuBar" && e["toolbarButtons"][2]["enabled"] == true;
    });
}

TEST_F(ShownMenuBar, TakesABatchOfActionsInOrderAndSaysWhetherAllWereTaken) {
    screen.WaitForVisible("menuBar");
    const auto command = [&](uint32_t id) { return Action("command", bar, {{"command", id}}); };
    const auto batch = [](json actions) { return json{{"type", "actions"}, {"actions", actions}}; };
    RunOnOtherThreadWhilePumping([&] {
        EXPECT_TRUE(screen.windows.HandleAction(
            batch({command(IDM_LIST_PAGE), command(IDM_SETTINGS), command(IDM_LIST_PAGE)})));
        EXPECT_TRUE(screen.windows.HandleAction(batch(json::array())));
        // A refused action refuses the batch, but not the actions around it.
        EXPECT_FALSE(screen.windows.HandleAction(
            batch({command(IDM_HELP), command(999), command(IDM_HELP)})));
        EXPECT_FALSE(screen.windows.HandleAction(batch({batch({command(IDM_SETTINGS)})})));
        EXPECT_FALSE(screen.windows.HandleAction(
            json{{"type", "actions"}, {"actions", command(IDM_SETTINGS)}}));
        EXPECT_FALSE(screen.windows.HandleAction(json{{"type", "actions"}}));
    });
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(shown.main.commands, (std::vector<uint32_t>{IDM_LIST_PAGE, IDM_SETTINGS,
                                                          IDM_LIST_PAGE, IDM_HELP, IDM_HELP}));
}

TEST(DisplayWindows, MalformedOrForeignActionsAreRefused) {
    const Watchdog watchdog;
    ShownScreen screen;
    MainWithMenuBar shown;
    const std::string bar = DisplayWindows::WindowId(shown.bar);
    const std::string main = DisplayWindows::WindowId(shown.main.window);
    screen.WaitForVisible("mainWindow");
    // A window made while no display was installed is unknown to the page.
    SetDisplaySink(nullptr);
    TestHandler unseenHandler;
    const HWND unseen = CreateTestWindow(unseenHandler, nullptr, 0, WS_VISIBLE);
    SetDisplaySink(&screen.windows);

    const json cases[] = {
        json::array(),
        {{"window", bar}, {"command", IDM_LIST_PAGE}},
        Action("nonsense", bar),
        Action("command", DisplayWindows::WindowId(unseen), {{"command", IDM_LIST_PAGE}}),
        Action("command", "0", {{"command", IDM_LIST_PAGE}}),
        Action("command", "+" + bar, {{"command", IDM_LIST_PAGE}}),
        Action("command", bar + "0", {{"command", IDM_LIST_PAGE}}),
        Action("command", "99999999999999999999999", {{"command", IDM_LIST_PAGE}}),
        {{"type", "command"},
         {"window", DisplayWindows::EntryId(shown.bar)},
         {"command", IDM_LIST_PAGE}},
        Action("command", bar, {{"command", "320"}}),
        Action("command", bar, {{"command", 320.5}}),
        Action("command", bar, {{"command", -1}}),
        Action("command", bar, {{"command", uint64_t{1} << 63}}),
        Action("ok", bar),
        Action("click", main),
        Action("text", main, {{"text", "x"}}),
        Action("key", main, {{"key", 0}, {"down", true}}),
        Action("key", main, {{"key", 65}, {"down", 1}}),
        Action("key", bar, {{"key", 65}, {"down", true}}),
        Action("answer", main, {{"answer", IDOK}}),
        Action("date", main, {{"year", 2026}, {"month", 1}, {"day", 1}}),
        Action("box", main, {{"box", {0, 0, 10}}}),
        Action("box", main, {{"box", {10, 0, 0, 10}}}),
        Action("box", main, {{"box", {0, 0, 10, int64_t{1} << 40}}}),
        {{"type", "tap"}, {"x", 1}},
    };
    RunOnOtherThreadWhilePumping([&] {
        for (const json& action : cases) {
            EXPECT_FALSE(screen.windows.HandleAction(action)) << action.dump();
        }
    });
    PumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(shown.main.commands.empty());
    DestroyWindow(unseen);
}

SYSTEMTIME chosen;

intptr_t DateProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        SendDlgItemMessage(dialog, IDC_CALENDAR, MCM_GETCURSEL, 0,
                           reinterpret_cast<LPARAM>(&chosen));
        return EndDialog(dialog, 1);
    }
    return message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && EndDialog(dialog, 0);
}

TEST(DisplayWindows, TheDateDialogTakesTheChosenDayAndItsOkButton) {
    const Watchdog watchdog;
    ShownScreen screen;
    CommandWindow main(WS_VISIBLE);
    bool impossibleRefused = false;
    std::string dialog;
    std::string calendar;
    std::thread user([&] {
        dialog = screen.WaitForVisible("dialog");
        EXPECT_EQ(screen.entries.at(dialog)["text"], "Select A Date");
        EXPECT_EQ(screen.entries.at(dialog)["owner"], DisplayWindows::WindowId(main.window));
        calendar = screen.WaitForChild(dialog, IDC_CALENDAR);
        const std::string ok = screen.WaitForChild(dialog, IDOK);
        EXPECT_EQ(screen.entries.at(calendar)["kind"], "monthCalendar");
        EXPECT_EQ(screen.entries.at(ok)["text"], "Ok");
        impossibleRefused = !screen.windows.HandleAction(
            Action("date", calendar, {{"year", 2026}, {"month", 2}, {"day", 30}}));
        EXPECT_TRUE(screen.windows.HandleAction(
            Action("date", calendar, {{"year", 2026}, {"month", 12}, {"day", 24}})));
        screen.WaitFor([&](const json& entry) {
            return entry["kind"] == "monthCalendar" && entry["time"]["day"] == 24;
        });
        EXPECT_TRUE(screen.windows.HandleAction(Action("click", ok)));
    });
    ASSERT_EQ(DialogBox(ProgramInstance(), IDD_DATE, main.window, &DateProcedure), 1);
    user.join();
    EXPECT_TRUE(impossibleRefused);
    EXPECT_EQ(chosen.wYear, 2026);
    EXPECT_EQ(chosen.wMonth, 12);
    EXPECT_EQ(chosen.wDay, 24);
    // The dialog is gone from the screen, and its controls with it.
    EXPECT_EQ(screen.state.Get(std::stoull(dialog)), nullptr);
    EXPECT_EQ(screen.state.Get(std::stoull(calendar)), nullptr);
}

// Uploads `bytes` as the server hands them on, in two pieces; when `cut`,
// the upload is dropped after the first, as when the page goes away.
DisplayResult UploadOf(DisplayWindows& windows, ScreenEntryId window, std::string_view name,
                       std::string_view bytes, bool cut = false) {
    DisplayResult result;
    std::unique_ptr<DisplayUpload> upload = windows.BeginUpload(window, name, result);
    if (upload == nullptr) {
        return result;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t half = bytes.size() / 2;
    if (!upload->Write(std::span(data, half)) || cut) {
        return cut ? DisplayResult{400, "cut"} : upload->Finish();
    }
    upload->Write(std::span(data + half, bytes.size() - half));
    return upload->Finish();
}

TEST(DisplayWindows, TheFileDialogTakesOneWholeUploadAndGivesItsPath) {
    const Watchdog watchdog;
    ShownScreen screen;
    CommandWindow main(WS_VISIBLE);
    char16_t buffer[260] = {};
    OPENFILENAME request;
    request.hwndOwner = main.window;
    request.lpstrFilter = u"Web Cliping App(*.pqa)\0*.pqa\0";
    request.nFilterIndex = 1;
    request.lpstrFile = buffer;
    request.nMaxFile = 260;
    std::vector<DisplayResult> results;
    std::thread user([&] {
        const std::string chooser = screen.WaitForVisible("fileChooser");
        const json& entry = screen.entries.at(chooser);
        EXPECT_EQ(entry["text"], "Open");
        EXPECT_EQ(entry["filters"],
                  json::parse(R"j([{"description":"Web Cliping App(*.pqa)","pattern":"*.pqa"}])j"));
        EXPECT_EQ(entry["textLimit"], 260);
        EXPECT_EQ(entry["maxBytes"], kMaxUploadBytes);
        const ScreenEntryId id = std::stoull(chooser);
        const std::string mainId = DisplayWindows::WindowId(main.window);
        results.push_back(UploadOf(screen.windows, std::stoull(mainId), "a.pqa", "x"));
        results.push_back(UploadOf(screen.windows, id, "cut.pqa", "PQA bytes", true));
        results.push_back(UploadOf(screen.windows, id, "../Guide.pqa", "PQA bytes"));
        results.push_back(UploadOf(screen.windows, id, "again.pqa", "other"));
    });
    ASSERT_TRUE(GetOpenFileName(&request));
    user.join();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].status, 404) << "the main window is no file dialog";
    EXPECT_EQ(results[1].status, 400) << "a file cut short is not handed over";
    EXPECT_EQ(results[2].status, 204) << results[2].reason;
    EXPECT_EQ(results[3].status, 404) << "the dialog took its file already";
    const std::string path = WideToUtf8(buffer);
    EXPECT_TRUE(path.ends_with("/Guide.pqa")) << path;
    ByteBuffer bytes;
    ASSERT_EQ(ReadWholeFile(path, 1024, bytes), FileReadError::None);
    EXPECT_EQ(bytes.Text(), "PQA bytes");
}

TEST(DisplayWindows, TheFileDialogsCancelAnswersNothing) {
    const Watchdog watchdog;
    ShownScreen screen;
    char16_t buffer[260] = {};
    OPENFILENAME request;
    request.lpstrFile = buffer;
    request.nMaxFile = 260;
    std::thread user([&] {
        const std::string chooser = screen.WaitForVisible("fileChooser");
        EXPECT_TRUE(screen.windows.HandleAction(Action("cancel", chooser)));
    });
    EXPECT_FALSE(GetOpenFileName(&request));
    user.join();
    EXPECT_EQ(buffer[0], u'\0');
}

TEST(DisplayWindows, AMessageBoxTakesOnlyTheAnswersItOffers) {
    const Watchdog watchdog;
    ShownScreen screen;
    CommandWindow main(WS_VISIBLE);
    std::thread user([&] {
        const std::string box = screen.WaitForVisible("messageBox");
        const json entry = screen.entries.at(box);
        EXPECT_EQ(entry["message"], "Remove it?");
        EXPECT_EQ(entry["icon"], "question");
        EXPECT_EQ(entry["answers"],
                  json::parse(R"([{"id":6,"label":"Yes"},{"id":7,"label":"No"}])"));
        // Cancel is no answer of a Yes/No box.
        EXPECT_FALSE(screen.windows.HandleAction(Action("answer", box, {{"answer", IDCANCEL}})));
        EXPECT_TRUE(screen.windows.HandleAction(Action("answer", box, {{"answer", IDNO}})));
    });
    EXPECT_EQ(MessageBox(main.window, u"Remove it?", u"Remove", MB_YESNO | MB_ICONQUESTION), IDNO);
    user.join();
}

TEST(DisplayWindows, TypedTextReachesTheFieldAndForgottenWindowsLeave) {
    const Watchdog watchdog;
    ShownScreen screen;
    TestHandler handler;
    const HWND main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);
    const HWND edit = CreateWindow(WC_EDIT, u"", WS_CHILD | WS_VISIBLE, main, 5, nullptr);
    ASSERT_NE(edit, nullptr);
    SendMessage(edit, EM_LIMITTEXT, 4, 0);
    const std::string id = DisplayWindows::WindowId(edit);
    screen.WaitFor(
        [&](const json& entry) { return entry["kind"] == "edit" && entry["textLimit"] == 4; });
    RunOnOtherThreadWhilePumping([&] {
        EXPECT_TRUE(screen.windows.HandleAction(Action("text", id, {{"text", "Zü€rich"}})));
    });
    EXPECT_EQ(GetWindowText(edit), u"Zü€r");
    screen.WaitFor([&](const json& entry) { return entry["text"] == "Zü€r"; });

    DestroyWindow(main);
    EXPECT_EQ(screen.state.Get(DisplayWindows::EntryId(edit)), nullptr);
    EXPECT_EQ(screen.state.Get(DisplayWindows::EntryId(main)), nullptr);
    EXPECT_FALSE(screen.windows.HandleAction(Action("text", id, {{"text", "a"}})));
}

// A main window with an HTML view (control id 10) showing `html`, which
// records the codes, targets and data of the view's notifications.
struct MainWithView {
    struct Notice {
        uint32_t code = 0;
        std::string target;
        std::string data;
        bool hasData = false;
        uint32_t cookie = 0;
    };
    std::vector<Notice> notices;
    TestHandler handler = [this](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NOTIFY && wParam == 10) {
            const auto* record = reinterpret_cast<const NM_HTMLVIEW*>(lParam);
            notices.push_back({record->hdr.code,
                               record->szTarget ? WideToUtf8(record->szTarget) : "",
                               record->szData ? WideToUtf8(record->szData) : "",
                               record->szData != nullptr, record->dwCookie});
            return LRESULT{0};
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    HWND main = nullptr;
    HWND view = nullptr;

    explicit MainWithView(WideStringView html) {
        EXPECT_NE(InitHTMLControl(nullptr), 0);
        main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);
        view = CreateWindow(DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, main, 10, nullptr);
        const WideString text(html);
        SendMessage(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessage(view, DTM_ENDOFSOURCE, 0, 0);
    }
    ~MainWithView() { DestroyWindow(main); }
    MainWithView(const MainWithView&) = delete;
    MainWithView& operator=(const MainWithView&) = delete;
};

// A 2 x 1 bitmap, red then green.
HBITMAP TwoPixels() {
    const uint32_t colours[] = {0xFF0000, 0x00FF00};
    return MakeTestBitmap(2, 1, colours);
}

TEST(DisplayWindows, TheViewShowsItsDocumentAndServesOnlyItsShownImages) {
    const Watchdog watchdog;
    ShownScreen screen;
    MainWithView shown(u"<p>Zürich</p><img src=a.gif><img src=b.gif>");
    SendMessage(shown.view, DTM_ENABLESHRINK, 0, 0);
    SendMessage(shown.view, DTM_ZOOMLEVEL, 0, 4);
    const std::string id = DisplayWindows::WindowId(shown.view);
    screen.WaitFor([&](const json& e) { return e["kind"] == "htmlView" && e["zoomLevel"] == 4; });
    const json first = screen.entries.at(id);
    EXPECT_EQ(first["shrink"], true);
    EXPECT_EQ(first["parent"], DisplayWindows::WindowId(shown.main));
    EXPECT_EQ(first["images"], json::array());
    const uint32_t number = first["documentNumber"];
    // The document is an entry of its own, which the view's entry names.
    const std::string documentId = first["documentEntry"];
    ASSERT_TRUE(screen.entries.contains(documentId));
    EXPECT_EQ(screen.entries.at(documentId),
              (json{{"kind", "document"},
                    {"view", id},
                    {"documentNumber", number},
                    {"document", "<p>Zürich</p><img src=a.gif><img src=b.gif>"}}));

    RunOnOtherThreadWhilePumping([&] {
        EXPECT_TRUE(screen.windows.HandleAction(
            Action("view", id,
                   {{"document", number}, {"action", "images"}, {"sources", {"a.gif", "b.gif"}}})));
    });
    ASSERT_EQ(shown.notices.size(), 2u);
    EXPECT_EQ(shown.notices[0].code, NM_INLINE_IMAGE);
    EXPECT_EQ(shown.notices[1].target, "b.gif");
    const uint32_t shownCookie = shown.notices[0].cookie;
    const uint32_t failedCookie = shown.notices[1].cookie;
    INLINEIMAGEINFO answer{shownCookie, 12, 20, TwoPixels(), 1};
    ASSERT_EQ(SendMessage(shown.view, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&answer)), 1);
    SendMessage(shown.view, DTM_IMAGEFAIL, 0, failedCookie);

    screen.WaitFor([&](const json& e) {
        return e["kind"] == "htmlView" && e["images"].size() == 2 &&
               e["images"][1]["state"] == "failed";
    });
    const std::string prefix = "/image/" + id + "/";
    const std::string version = "?v=" + std::to_string(number);
    EXPECT_EQ(screen.entries.at(id)["images"],
              json::array({{{"cookie", shownCookie},
                            {"index", 0},
                            {"state", "shown"},
                            {"width", 20},
                            {"height", 12},
                            {"url", prefix + std::to_string(shownCookie) + version}},
                           {{"cookie", failedCookie},
                            {"index", 1},
                            {"state", "failed"},
                            {"width", 0},
                            {"height", 0},
                            {"url", prefix + std::to_string(failedCookie) + version}}}));

    // The images changed the view's entry, never the document's.
    EXPECT_EQ(screen.setCounts[documentId], 1);

    const ScreenEntryId view = DisplayWindows::EntryId(shown.view);
    const DisplayImageBytes bmp = screen.windows.Image(view, shownCookie);
    ASSERT_NE(bmp, nullptr);
    ASSERT_GT(bmp->size(), 2u);
    EXPECT_EQ((*bmp)[0], 'B');
    EXPECT_EQ((*bmp)[1], 'M');
    EXPECT_EQ(screen.windows.Image(view, failedCookie), nullptr);
    EXPECT_EQ(screen.windows.Image(view, shownCookie + failedCookie + 1), nullptr);
    EXPECT_EQ(screen.windows.Image(DisplayWindows::EntryId(shown.main), shownCookie), nullptr);
    DestroyWindow(shown.main);
    shown.main = nullptr;
    EXPECT_EQ(screen.windows.Image(view, shownCookie), nullptr);
    EXPECT_TRUE(screen.WaitUntil([&] { return !screen.entries.contains(documentId); }));
}

TEST(DisplayWindows, ViewActionsReachTheProgramAsNotificationsAndBadOnesAreRefused) {
    const Watchdog watchdog;
    ShownScreen screen;
    MainWithView shown(u"<title>T</title><a href=x>x</a>");
    const std::string id = DisplayWindows::WindowId(shown.view);
    const std::string main = DisplayWindows::WindowId(shown.main);
    ASSERT_TRUE(screen.WaitUntil([&] {
        const auto view = screen.entries.find(id);
        if (view == screen.entries.end()) {
            return false;
        }
        const auto text = screen.entries.find(view->second["documentEntry"]);
        return text != screen.entries.end() && !text->second["document"].empty() &&
               text->second["documentNumber"] == view->second["documentNumber"];
    }));
    const uint32_t number = screen.entries.at(id)["documentNumber"];
    const auto view = [&](json fields) {
        fields["document"] = number;
        return Action("view", id, std::move(fields));
    };
    const std::string tooLong(kMaxEditTextLimit + 1, 'a');
    const json refused[] = {
        Action("view", main, {{"document", number}, {"action", "link"}, {"target", "x"}}),
        Action("view", id, {{"action", "link"}, {"target", "x"}}),
        Action("view", id, {{"document", "1"}, {"action", "link"}, {"target", "x"}}),
        Action("view", id, {{"document", -1}, {"action", "link"}, {"target", "x"}}),
        Action("view", id, {{"document", number + 1}, {"action", "link"}, {"target", "x"}}),
        view({{"action", "navigate"}, {"target", "x"}}),
        view({{"action", "link"}}),
        view({{"action", "link"}, {"target", 7}}),
        view({{"action", "link"}, {"target", tooLong}}),
        view({{"action", "title"}, {"text", tooLong}}),
        view({{"action", "images"}, {"sources", "a.gif"}}),
        view({{"action", "images"}, {"sources", {"a.gif", 1}}}),
        view({{"action", "submit"}, {"target", "f"}, {"method", "put"}, {"fields", json::array()}}),
        view({{"action", "submit"},
              {"target", "f"},
              {"method", "get"},
              {"fields", json::array({json::array({"a"})})}}),
        view({{"action", "submit"},
              {"target", "f"},
              {"method", "get"},
              {"fields", json::array({json::array({"a", 1})})}}),
        view(
            {{"action", "submit"},
             {"target", "f"},
             {"method", "get"},
             {"fields", json(std::vector<json>(kMaxDocumentFields + 1, json::array({"a", "b"})))}}),
        view({{"action", "fields"},
              {"fields",
               json::array({json{{"index", kMaxDocumentFields}, {"name", "a"}, {"value", ""}}})}}),
        view(
            {{"action", "fields"},
             {"fields",
              json::array({json{{"index", 0}, {"name", "a"}, {"value", ""}, {"maxlength", -1}}})}}),
        view({{"action", "fields"}, {"fields", json::array({json{{"index", 0}, {"value", ""}}})}}),
        view({{"action", "tap"}, {"x", 1}}),
    };
    RunOnOtherThreadWhilePumping([&] {
        for (const json& action : refused) {
            EXPECT_FALSE(screen.windows.HandleAction(action)) << action.dump();
        }
        EXPECT_TRUE(screen.windows.HandleAction(view({{"action", "link"}, {"target", "x y"}})));
        EXPECT_TRUE(screen.windows.HandleAction(view({{"action", "title"}, {"text", "Tï"}})));
        EXPECT_TRUE(screen.windows.HandleAction(
            view({{"action", "submit"},
                  {"target", "f?old=1"},
                  {"method", "get"},
                  {"fields", json::array({json::array({"a b", "ü&"})})}})));
        EXPECT_TRUE(screen.windows.HandleAction(
            view({{"action", "submit"},
                  {"target", "f"},
                  {"method", "post"},
                  {"fields", json::array({json::array({"a", "1 2"}), json::array({"b", ""})})}})));
        EXPECT_TRUE(screen.windows.HandleAction(view({{"action", "contextmenu"}})));
        EXPECT_TRUE(screen.windows.HandleAction(view({{"action", "tap"}, {"x", 30}, {"y", 40}})));
        EXPECT_TRUE(screen.windows.HandleAction(view(
            {{"action", "fields"},
             {"fields", json::array({json{
                            {"index", 2}, {"name", "n"}, {"value", "v"}, {"maxlength", 3}}})}})));
    });
    ASSERT_EQ(shown.notices.size(), 5u);
    EXPECT_EQ(shown.notices[0].code, NM_HOTSPOT);
    EXPECT_EQ(shown.notices[0].target, "x y");
    EXPECT_FALSE(shown.notices[0].hasData);
    EXPECT_EQ(shown.notices[1].code, NM_TITLE);
    EXPECT_EQ(shown.notices[1].target, "Tï");
    EXPECT_EQ(shown.notices[2].target, "f?a+b=%FC%26");
    EXPECT_FALSE(shown.notices[2].hasData);
    EXPECT_EQ(shown.notices[3].target, "f");
    EXPECT_EQ(shown.notices[3].data, "a=1+2&b=");
    EXPECT_EQ(shown.notices[4].code, NM_CONTEXTMENU);
    POINT tap;
    GetCursorPos(tap);
    EXPECT_EQ(tap.x, 30);
    EXPECT_EQ(tap.y, 40);
    const HWND field = GetDlgItem(shown.view, kFirstFieldControlId + 2);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(GetWindowText(field), u"v");
    EXPECT_EQ(SendMessage(field, EM_GETLIMITTEXT, 0, 0), 3);
}

}  // namespace
}  // namespace orvella
