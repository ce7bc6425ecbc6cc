#include "address/picker_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/program_resources.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// Runs a picker over a main window while `user` answers it from another
// thread, as the display does; gives the picker's answer and what its
// control showed when it opened.
struct PickerRun {
    bool confirmed = false;
    ShownWindow control;
};

PickerRun RunPicker(const std::function<bool(HWND)>& picker, uint32_t controlId,
                    const std::function<void(HWND dialog, HWND control)>& user) {
    const Watchdog watchdog;
    const RecordingDisplaySink sink;
    TestHandler handler;
    const HWND main = CreateTestWindow(handler, nullptr, 0, WS_VISIBLE);
    PickerRun run;
    std::thread answering([&] {
        const HWND dialog = sink.WaitForVisible(ShownKind::Dialog);
        const HWND control = GetDlgItem(dialog, controlId);
        run.control = sink.Latest(control).value_or(ShownWindow{});
        user(dialog, control);
    });
    run.confirmed = picker(main);
    answering.join();
    DestroyWindow(main);
    return run;
}

void PressOk(HWND dialog, HWND) {
    PostUserInput(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

TEST(DateDialog, OpensOnTheFieldsDateOrTodayAndGivesTheDayConfirmed) {
    SYSTEMTIME today;
    GetLocalTime(today);
    struct Case {
        const char16_t* text;
        std::optional<SYSTEMTIME> proposed;  // none: today
    };
    const Case cases[] = {
        {u"2026-5-9", SYSTEMTIME{2026, 5, 0, 9}},
        {u"2026-05-09", SYSTEMTIME{2026, 5, 0, 9}},
        {u" 2026- 5-\t9 and more", SYSTEMTIME{2026, 5, 0, 9}},
        {u"", std::nullopt},
        {u"2026-5", std::nullopt},
        {u"2026/5/9", std::nullopt},
        {u"2026 -5-9", std::nullopt},
        {u"99999999999-1-1", std::nullopt},
        {u"\uFF12026-5-9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        const PickerRun run =
            RunPicker([&](HWND main) { return DateDialog(main, c.text); }, IDC_CALENDAR, PressOk);
        ASSERT_TRUE(run.confirmed);
        const SYSTEMTIME expected = c.proposed.value_or(today);
        const ShownMonthCalendar* calendar = run.control.As<ShownMonthCalendar>();
        ASSERT_NE(calendar, nullptr);
        EXPECT_TRUE(SameDay(calendar->time, expected))
            << calendar->time.wYear << "-" << calendar->time.wMonth << "-" << calendar->time.wDay;
        EXPECT_TRUE(SameDay(ChosenDate(), expected));
    }
}

TEST(DateDialog, TheUsersDayIsChosenAndCancelChoosesNothing) {
    PickerRun run =
        RunPicker([](HWND main) { return DateDialog(main, u"2026-5-9"); }, IDC_CALENDAR,
                  [](HWND dialog, HWND calendar) {
                      SYSTEMTIME day{2026, 12, 0, 24};
                      SendUserInput(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&day));
                      PressOk(dialog, calendar);
                  });
    EXPECT_TRUE(run.confirmed);
    EXPECT_TRUE(SameDay(ChosenDate(), SYSTEMTIME{2026, 12, 0, 24}));

    for (const uint32_t key : {VK_ESCAPE, 0u}) {
        run = RunPicker([](HWND main) { return DateDialog(main, u"2027-1-2"); }, IDC_CALENDAR,
                        [key](HWND dialog, HWND) {
                            if (key == VK_ESCAPE) {
                                PostUserInput(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
                            } else {
                                PostUserInput(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                            }
                        });
        EXPECT_FALSE(run.confirmed);
    }
}

TEST(TimeDialog, ShowsTheFieldsTimeInTwelveHourFormAndGivesTheHourFromZeroTo23) {
    PickerRun run =
        RunPicker([](HWND main) { return TimeDialog(main, u"21-5"); }, IDC_TIME_PICKER, PressOk);
    ASSERT_TRUE(run.confirmed);
    EXPECT_EQ(run.control.text, u"09:05 PM");
    EXPECT_EQ(ChosenTime().wHour, 21);
    EXPECT_EQ(ChosenTime().wMinute, 5);

    run = RunPicker(
        [](HWND main) { return TimeDialog(main, u"9-30"); }, IDC_TIME_PICKER,
        [](HWND dialog, HWND picker) {
            SYSTEMTIME time{};
            SendUserInput(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
            time.wHour = 0;
            time.wMinute = 45;
            SendUserInput(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
            PressOk(dialog, picker);
        });
    EXPECT_EQ(run.control.text, u"09:30 AM");
    EXPECT_EQ(ChosenTime().wHour, 0);
    EXPECT_EQ(ChosenTime().wMinute, 45);
}

TEST(TimeDialog, AFieldWithoutHourAndMinuteOpensOnTheCurrentTime) {
    for (const char16_t* text : {u"", u"9", u"nine-thirty"}) {
        SCOPED_TRACE(WideToUtf8(text));
        SYSTEMTIME before;
        GetLocalTime(before);
        const PickerRun run =
            RunPicker([&](HWND main) { return TimeDialog(main, text); }, IDC_TIME_PICKER, PressOk);
        SYSTEMTIME after;
        GetLocalTime(after);
        ASSERT_TRUE(run.confirmed);
        const int chosen = ChosenTime().wHour * 60 + ChosenTime().wMinute;
        EXPECT_TRUE(chosen == before.wHour * 60 + before.wMinute ||
                    chosen == after.wHour * 60 + after.wMinute)
            << chosen;
    }
}

}  // namespace
}  // namespace orvella
