/*
 * Runs the program's date, time and settings dialog resources through DialogBox, with dialog
 * procedures of the test's own. Meanwhile a user thread waits on the recording display sink for
 * each dialog and drives its controls with sent and posted input. The procedures leave their
 * results in the globals chosen, zipRead and listChecked, read once DialogBox returns and the user
 * thread is joined. The sink's last snapshot of a dialog is then checked for caption, shell flags
 * and screen box.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/program_resources.h"
#include "platform/recording_display_sink.h"
#include "platform/shell.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The program's dialogs, run as the program runs them, with the user's
// actions coming from another thread as the display hands them on.

SYSTEMTIME chosen;

// Ok reads the control's value into `chosen` with `getMessage` and ends the
// dialog with 1; Cancel ends it with 0. True when the command was one of
// those.
bool AnswerOkOrCancel(HWND dialog, WPARAM wParam, uint32_t controlId, uint32_t getMessage) {
    if (LOWORD(wParam) == IDOK) {
        SendDlgItemMessage(dialog, controlId, getMessage, 0, reinterpret_cast<LPARAM>(&chosen));
        return EndDialog(dialog, 1);
    }
    // Any other command returns false, so the procedure reports it as unhandled.
    return LOWORD(wParam) == IDCANCEL && EndDialog(dialog, 0);
}

intptr_t DateProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // Braced initialisation fills year, month, day of week and day in that order. The day of
        // week is left 0.
        SYSTEMTIME proposed{2026, 5, 0, 9};
        SendDlgItemMessage(dialog, IDC_CALENDAR, MCM_SETCURSEL, 0,
                           reinterpret_cast<LPARAM>(&proposed));
        return 1;
    }
    // Any message but WM_COMMAND returns 0, leaving it to the dialog's default handling.
    return message == WM_COMMAND && AnswerOkOrCancel(dialog, wParam, IDC_CALENDAR, MCM_GETCURSEL);
}

intptr_t TimeProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SYSTEMTIME proposed{};
        proposed.wHour = 9;
        proposed.wMinute = 30;
        // The format is set before the time, so the picker's text shows the proposed time in the
        // twelve-hour form the user thread later reads.
        SendDlgItemMessage(dialog, IDC_TIME_PICKER, DTM_SETFORMATW, 0,
                           reinterpret_cast<LPARAM>(u"hh:mm tt"));
        SendDlgItemMessage(dialog, IDC_TIME_PICKER, DTM_SETSYSTEMTIME, GDT_VALID,
                           reinterpret_cast<LPARAM>(&proposed));
        return 1;
    }
    return message == WM_COMMAND &&
           AnswerOkOrCancel(dialog, wParam, IDC_TIME_PICKER, DTM_GETSYSTEMTIME);
}

TEST(ProgramDialogs, TheDateAndTimeDialogsGiveWhatTheUserChose) {
    const Watchdog watchdog;
    const RecordingDisplaySink sink;
    TestHandler handler;
    const HWND main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);

    std::thread user([&] {
        const HWND dialog = sink.WaitForVisible(ShownKind::Dialog);
        SYSTEMTIME date{2026, 12, 0, 24};
        SendUserInput(GetDlgItem(dialog, IDC_CALENDAR), MCM_SETCURSEL, 0,
                      reinterpret_cast<LPARAM>(&date));
        PostUserInput(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    ASSERT_EQ(DialogBox(ProgramInstance(), IDD_DATE, main, &DateProcedure), 1);
    user.join();
    // The expected value carries a day of week the user thread never set, so the calendar fills it
    // in when the selection is read back.
    EXPECT_EQ(chosen, (SYSTEMTIME{2026, 12, 4, 24, 0, 0, 0, 0}));
    const HWND dateDialog = sink.LastOfKind(ShownKind::Dialog);
    EXPECT_EQ(sink.Latest(dateDialog)->text, u"Select A Date");

    std::string shownTime;
    user = std::thread([&] {
        const HWND dialog = sink.WaitForVisible(ShownKind::Dialog);
        const HWND picker = GetDlgItem(dialog, IDC_TIME_PICKER);
        shownTime = WideToUtf8(GetWindowText(picker));
        SYSTEMTIME time{};
        // The picker's current value is read first so that only hour and minute change and the
        // rest stays as the picker had it.
        SendUserInput(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
        time.wHour = 21;
        time.wMinute = 5;
        SendUserInput(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
        // Enter is posted to the dialog instead of clicking OK. The dialog turns it into IDOK,
        // which makes DialogBox return 1.
        PostUserInput(dialog, WM_KEYDOWN, VK_RETURN, 0);
    });
    ASSERT_EQ(DialogBox(ProgramInstance(), IDD_TIME, main, &TimeProcedure), 1);
    user.join();
    EXPECT_EQ(shownTime, "09:30 AM");
    EXPECT_EQ(chosen.wHour, 21);
    EXPECT_EQ(chosen.wMinute, 5);

    user = std::thread(
        [&] { PostUserInput(sink.WaitForVisible(ShownKind::Dialog), WM_KEYDOWN, VK_ESCAPE, 0); });
    EXPECT_EQ(DialogBox(ProgramInstance(), IDD_DATE, main, &DateProcedure), 0);
    user.join();
    DestroyWindow(main);
}

// What the settings dialog read when the user pressed the shell's OK.
std::u16string zipRead;
bool listChecked = false;

intptr_t SettingsProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info;
        info.hDlg = dialog;
        // The flags ask the shell for the Done button, a full-screen dialog and the input panel
        // lowered. The test later checks the first two on the sink's snapshot.
        info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHInitDialog(info);
        SetDlgItemText(dialog, IDC_ZIP_CODE, u"00000");
        CheckRadioButton(dialog, IDC_ICON_LAYOUT, IDC_LIST_LAYOUT, IDC_ICON_LAYOUT);
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        std::array<char16_t, 16> zip{};
        // The 16-unit buffer holds at most 15 characters and a NUL, so twenty typed digits are
        // read as the first fifteen.
        GetDlgItemText(dialog, IDC_ZIP_CODE, zip);
        zipRead = zip.data();
        listChecked = IsDlgButtonChecked(dialog, IDC_LIST_LAYOUT) == BST_CHECKED;
        EndDialog(dialog, 1);
        return 1;
    }
    return 0;
}

TEST(ProgramDialogs, TheSettingsDialogFillsTheScreenAndReadsWhatWasTyped) {
    const Watchdog watchdog;
    const RecordingDisplaySink sink;
    TestHandler handler;
    const HWND main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);

    std::atomic<HWND> settings{nullptr};
    std::thread user([&] {
        const HWND dialog = sink.WaitForVisible(ShownKind::Dialog);
        settings = dialog;
        // More than the program reads: the read is cut to its buffer.
        const std::u16string typed = u"12345678901234567890";
        SendUserInput(GetDlgItem(dialog, IDC_ZIP_CODE), WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(typed.c_str()));
        PostUserInput(GetDlgItem(dialog, IDC_LIST_LAYOUT), BM_CLICK, 0, 0);
        // The shell's OK button on the caption.
        PostUserInput(dialog, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(DialogBox(ProgramInstance(), IDD_SETTINGS, main, &SettingsProcedure), 1);
    user.join();
    EXPECT_EQ(zipRead, u"123456789012345");
    EXPECT_TRUE(listChecked);

    const std::optional<ShownWindow> shown = sink.Latest(settings);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, u"Dialog");
    ASSERT_NE(shown->TopLevel(), nullptr);
    EXPECT_TRUE(shown->TopLevel()->okButton);
    EXPECT_TRUE(shown->TopLevel()->fullScreen);
    // Full screen means the whole width, from below the task bar down to just above the menu bar.
    EXPECT_EQ(shown->box, (RECT{0, kTaskBarHeight, kScreenWidth, kScreenHeight - kMenuBarHeight}));
    DestroyWindow(main);
}

}  // namespace
}  // namespace orvella
