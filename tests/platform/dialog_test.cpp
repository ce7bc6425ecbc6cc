/*
 * Tests modal dialogs built from an in-memory module holding one template: an edit field with Ok
 * and Cancel buttons. A DialogDriver starts a second thread that waits for the handle recorded at
 * WM_INITDIALOG and then acts on the dialog, while the test's thread blocks in DialogBox.
 * RecordingProcedure keeps what it sees through the global record pointer. The tests check the
 * result, the commands, the owner's disabling and input refusal, failure codes, quit handling, and
 * what the display sink was shown and later forgot.
 */
#include "platform/dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls.h"
#include "platform/last_error.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;

// The id of the module's only template. kTemplate + 1 is used to ask for one that is not there.
constexpr uint32_t kTemplate = 500;
// The name field comes first in kControls, and WM_INITDIALOG is expected to pass its handle as
// wParam.
constexpr uint32_t kNameField = 600;

// The text and box of each control must come back on its snapshot as text and templateBox.
constexpr std::array<DialogControl, 3> kControls = {{
    {ControlKind::Edit, kNameField, u"", {4, 4, 80, 16}, WS_BORDER, 0},
    {ControlKind::PushButton, IDOK, u"Ok", {4, 20, 40, 32}, 0, 0},
    {ControlKind::PushButton, IDCANCEL, u"Cancel", {44, 20, 80, 32}, 0, 0},
}};
// Caption "Test", box 0,0,84,36 and the System font at size 8 are all checked on the dialog's
// snapshot.
constexpr std::array<DialogTemplate, 1> kTemplates = {{
    {kTemplate,
     u"Test",
     {0, 0, 84, 36},
     WS_POPUP | WS_CAPTION | DS_CENTER,
     u"System",
     8,
     kControls},
}};
// Only the template list is filled, and every other part of the module is left empty.
constexpr ResourceModule kModule = {{}, {}, kTemplates, {}, {}, {}};

// Two distinct results passed to EndDialog, so a test can tell whether Ok or Cancel ended the
// dialog.
constexpr intptr_t kConfirmed = 42;
constexpr intptr_t kCancelled = 7;

// What the dialog procedure saw; the procedure is a plain function, so it
// reaches the test's record through this pointer, on the dialog's thread.
struct DialogRecord {
    // Atomic because the driver's thread polls it while the dialog's thread writes it.
    std::atomic<HWND> dialog{nullptr};
    std::vector<uint32_t> commands;
    LPARAM initParam = 0;
    bool firstControlIsNameField = false;
    // Optional hook run inside WM_INITDIALOG, before the handle is published.
    std::function<void(HWND)> onInit;
};
// Must point at a live record before a dialog opens, because RecordingProcedure dereferences it on
// each WM_INITDIALOG and WM_COMMAND.
DialogRecord* record = nullptr;

// Returns 1 for the two messages it handles and 0 for all others.
intptr_t RecordingProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            record->initParam = lParam;
            record->firstControlIsNameField =
                reinterpret_cast<HWND>(wParam) == GetDlgItem(dialog, kNameField);
            if (record->onInit) {
                record->onInit(dialog);
            }
            // Stored last, after onInit, so the driver cannot act on a dialog whose initialisation
            // is still running.
            record->dialog = dialog;
            return 1;
        case WM_COMMAND:
            record->commands.push_back(LOWORD(wParam));
            // Any other command id is only recorded, and the dialog stays open.
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, kConfirmed);
            } else if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, kCancelled);
            }
            return 1;
        default:
            return 0;
    }
}

// Runs `act` on a thread of its own once the dialog is open, with its handle.
class DialogDriver {
  public:
    // The thread polls once a millisecond until a handle is recorded, so act never runs before
    // WM_INITDIALOG has finished.
    explicit DialogDriver(std::function<void(HWND)> act)
        : thread_([this, act = std::move(act)] {
              HWND dialog = nullptr;
              while ((dialog = current_.dialog.load()) == nullptr) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              act(dialog);
          }) {
        // Published for RecordingProcedure. The thread reads current_ through this, not through
        // the global.
        record = &current_;
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;
    // Joins before record is cleared, so the act has finished before current_ goes away.
    ~DialogDriver() {
        thread_.join();
        record = nullptr;
    }

    DialogRecord& Record() { return current_; }

  private:
    DialogRecord current_;
    // Last, so that it starts once the record exists.
    std::thread thread_;
};

TEST(Dialog, EndsWithTheResultOfTheCommandThatAnotherThreadHandsIt) {
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        intptr_t result;
        std::vector<uint32_t> commands;
    };
    const Case cases[] = {
        {"a button's WM_COMMAND posted to the dialog",
         [](HWND dialog) { PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); },
         kConfirmed,
         {IDOK}},
        {"a press on Cancel as the user's input",
         [](HWND dialog) { PostUserInput(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); },
         kCancelled,
         {IDCANCEL}},
        {"Escape",
         [](HWND dialog) { PostUserInput(dialog, WM_KEYDOWN, VK_ESCAPE, 0); },
         kCancelled,
         {IDCANCEL}},
        {"Return in the edit field",
         [](HWND dialog) {
             // Return in the edit field arrives as IDOK, just as Escape on the dialog arrives as
             // IDCANCEL.
             PostUserInput(GetDlgItem(dialog, kNameField), WM_KEYDOWN, VK_RETURN, 0);
         },
         kConfirmed,
         {IDOK}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Watchdog watchdog;
        DialogDriver driver(test.act);
        // 99 is the init parameter and must reach WM_INITDIALOG as lParam.
        EXPECT_EQ(DialogBoxParam(&kModule, kTemplate, nullptr, &RecordingProcedure, 99),
                  test.result);
        EXPECT_EQ(driver.Record().commands, test.commands);
        EXPECT_EQ(driver.Record().initParam, 99);
        EXPECT_TRUE(driver.Record().firstControlIsNameField);
        // By the time DialogBoxParam returns, the dialog window has been destroyed.
        EXPECT_FALSE(IsWindow(driver.Record().dialog));
    }
}

TEST(Dialog, KeepsHandlingTheThreadsMessagesWhileOpenAndRefusesInputToItsOwner) {
    const Watchdog watchdog;
    std::vector<std::string> ownerGot;
    // Answers WM_USER + 5 with twice its wParam, so 21 gives 42.
    TestHandler ownerHandler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 5) {
            ownerGot.push_back("sent " + std::to_string(wParam));
            return static_cast<LRESULT>(wParam * 2);
        }
        if (message == WM_COMMAND) {
            ownerGot.push_back("command " + std::to_string(LOWORD(wParam)));
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND owner = CreateTestWindow(ownerHandler);
    ASSERT_NE(owner, nullptr);
    // Queued before the dialog opens, taken while it is open: dropped then.
    ASSERT_TRUE(PostUserInput(owner, WM_COMMAND, 320, 0));

    std::atomic<LRESULT> answer{0};
    std::atomic<bool> ownerEnabledMeanwhile{true};
    std::atomic<bool> refusedMeanwhile{false};
    DialogDriver driver([&](HWND dialog) {
        // A request thread's message to the owner is handled meanwhile.
        answer = SendMessage(owner, WM_USER + 5, 21, 0);
        ownerEnabledMeanwhile = IsWindowEnabled(owner);
        // PostUserInput reports false when the disabled owner refuses input.
        refusedMeanwhile = !PostUserInput(owner, WM_COMMAND, 321, 0);
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(DialogBox(&kModule, kTemplate, owner, &RecordingProcedure), kConfirmed);

    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(ownerEnabledMeanwhile);
    EXPECT_TRUE(refusedMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Only the sent message reached the owner. Neither 320, queued before the dialog opened, nor
    // 321 arrived.
    EXPECT_THAT(ownerGot, ElementsAre("sent 21"));
    // Input to the owner is taken again once the dialog is gone.
    EXPECT_TRUE(PostUserInput(owner, WM_COMMAND, 322, 0));
    // Dispatches what is still queued on this thread so that 322 reaches the owner's handler.
    MSG msg;
    while (PeekMessage(msg, PM_REMOVE)) {
        DispatchMessage(msg);
    }
    EXPECT_THAT(ownerGot, ElementsAre("sent 21", "command 322"));
    DestroyWindow(owner);
}

TEST(Dialog, EndDialogFromInitialisationSkipsTheLoopAndKeepsItsResult) {
    DialogRecord current;
    // The dialog is ended from inside WM_INITDIALOG, before it has taken any message.
    current.onInit = [](HWND dialog) { EndDialog(dialog, 1234); };
    record = &current;
    // The result 1234 comes back although the dialog's loop never ran.
    EXPECT_EQ(DialogBox(&kModule, kTemplate, nullptr, &RecordingProcedure), 1234);
    record = nullptr;
    EXPECT_TRUE(current.commands.empty());
    MSG msg;
    // Nothing may stay queued on this thread once the dialog has returned.
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE)) << "a message was left behind: " << msg.message;
}

TEST(Dialog, ReportsFailuresAsThePlatformDid) {
    TestHandler handler;
    const HWND gone = CreateTestWindow(handler);
    DestroyWindow(gone);

    SetLastError(ERROR_SUCCESS);
    // A destroyed owner gives 0 with ERROR_INVALID_WINDOW_HANDLE. A missing template or a null
    // module gives -1 instead.
    EXPECT_EQ(DialogBox(&kModule, kTemplate, gone, &RecordingProcedure), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DialogBox(&kModule, kTemplate + 1, nullptr, &RecordingProcedure), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(DialogBox(nullptr, kTemplate, nullptr, &RecordingProcedure), -1);
}

TEST(Dialog, EndDialogOnlyOnTheDialogsThreadAndOnlyForModalWindows) {
    TestHandler handler;
    const HWND plain = CreateTestWindow(handler);
    SetLastError(ERROR_SUCCESS);
    // A window that DialogBox did not make is refused with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(EndDialog(plain, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(plain);

    std::atomic<bool> ended{true};
    std::atomic<uint32_t> error{0};
    DialogDriver driver([&](HWND dialog) {
        // Called from the driver's thread rather than the dialog's, so it fails with
        // ERROR_ACCESS_DENIED. The dialog stays open until the posted Cancel.
        ended = EndDialog(dialog, 5);
        error = GetLastError();
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(DialogBox(&kModule, kTemplate, nullptr, &RecordingProcedure), kCancelled);
    EXPECT_FALSE(ended);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(Dialog, QuitWhileOpenEndsItAndReachesTheThreadsOwnLoop) {
    const Watchdog watchdog;
    DialogRecord current;
    record = &current;
    // The quit is queued before the dialog opens. The dialog then ends with 0, and WM_QUIT with
    // code 3 is still there for the thread's own GetMessage afterwards.
    PostQuitMessage(3);
    EXPECT_EQ(DialogBox(&kModule, kTemplate, nullptr, &RecordingProcedure), 0);
    record = nullptr;
    EXPECT_FALSE(IsWindow(current.dialog));
    MSG msg;
    EXPECT_FALSE(GetMessage(msg));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

// The last snapshot of the dialog's control with the id.
std::optional<ShownWindow> ShownControl(const RecordingDisplaySink& sink, HWND dialog,
                                        uint32_t id) {
    // Goes through every snapshot and keeps the last match, so later snapshots override earlier
    // ones.
    std::optional<ShownWindow> found;
    for (const ShownWindow& window : sink.Shown()) {
        if (window.parent == dialog && window.controlId == id) {
            found = window;
        }
    }
    return found;
}

TEST(Dialog, ShowsItsTemplateToTheDisplayAndForgetsItWhenClosed) {
    const RecordingDisplaySink sink;
    TestHandler handler;
    const HWND owner = CreateTestWindow(handler);
    std::atomic<bool> visibleWhileOpen{false};
    DialogDriver driver([&](HWND dialog) {
        // The handle is recorded at WM_INITDIALOG, before the dialog is
        // shown: it must become visible while it is open.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!IsWindowVisible(dialog) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        visibleWhileOpen = IsWindowVisible(dialog);
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(DialogBox(&kModule, kTemplate, owner, &RecordingProcedure), kConfirmed);
    EXPECT_TRUE(visibleWhileOpen);

    const HWND dialog = driver.Record().dialog;
    const std::optional<ShownWindow> shown = sink.Latest(dialog);
    ASSERT_TRUE(shown.has_value());
    const ShownDialog* shownDialog = shown->As<ShownDialog>();
    ASSERT_NE(shownDialog, nullptr);
    EXPECT_EQ(shown->owner, owner);
    EXPECT_EQ(shown->text, u"Test");
    EXPECT_EQ(shownDialog->fontName, u"System");
    EXPECT_EQ(shownDialog->fontSize, 8);
    EXPECT_EQ(shown->templateBox, (RECT{0, 0, 84, 36}));
    EXPECT_TRUE(shown->visible);

    const struct {
        uint32_t id;
        ShownKind kind;
        std::u16string text;
        RECT templateBox;
    } controls[] = {
        {kNameField, ShownKind::Edit, u"", {4, 4, 80, 16}},
        {IDOK, ShownKind::PushButton, u"Ok", {4, 20, 40, 32}},
        {IDCANCEL, ShownKind::PushButton, u"Cancel", {44, 20, 80, 32}},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.id);
        const std::optional<ShownWindow> child = ShownControl(sink, dialog, control.id);
        ASSERT_TRUE(child.has_value());
        EXPECT_EQ(child->Kind(), control.kind);
        EXPECT_EQ(child->text, control.text);
        EXPECT_EQ(child->templateBox, control.templateBox);
        EXPECT_TRUE(child->visible);
    }
    // The owner was shown disabled while the dialog was open, and enabled
    // again after.
    bool ownerShownDisabled = false;
    // Any snapshot of the owner with enabled false counts, and the owner's latest one must be
    // enabled again.
    for (const ShownWindow& window : sink.Shown()) {
        ownerShownDisabled = ownerShownDisabled || (window.window == owner && !window.enabled);
    }
    EXPECT_TRUE(ownerShownDisabled);
    EXPECT_TRUE(sink.Latest(owner)->enabled);

    // Four windows have been forgotten by the time the dialog has closed, the dialog first. The
    // owner is still alive at this point.
    const std::vector<HWND> forgotten = sink.Forgotten();
    ASSERT_EQ(forgotten.size(), 4u);
    EXPECT_EQ(forgotten.front(), dialog);
    DestroyWindow(owner);
}

}  // namespace
}  // namespace orvella
