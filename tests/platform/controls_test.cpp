/*
 * Tests the platform's controls: radio button groups, edit field limits, dialog item text, the
 * month calendar, the time picker and date formatting. Each test builds child controls on a Form
 * parent and drives them with messages. Some messages go as the user's input from another thread
 * while this thread pumps. The tests then check both the controls' state and the snapshots that a
 * RecordingDisplaySink records. The sink is made before the form, so it sees the controls from
 * their creation.
 */
#include "platform/controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;

// A parent window for controls, which records the commands they send it.
struct Form : CommandWindow {
    // Makes a visible 10 by 10 child of the form whatever style is given. The id is what
    // IsDlgButtonChecked, GetDlgItemText and the recorded commands later refer to.
    HWND Add(WideStringView className, uint32_t id, uint32_t style = 0, WideStringView text = u"") {
        return CreateWindow(className, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window,
                            id, nullptr);
    }
};

TEST(RadioButtons, CheckRadioButtonAndClicksKeepOneCheckedPerGroup) {
    Form form;
    // Two groups: 1 to 3, and 4 to 5 starting with WS_GROUP.
    const std::array<HWND, 5> radios = {
        form.Add(WC_BUTTON, 1, BS_AUTORADIOBUTTON | WS_GROUP),
        form.Add(WC_BUTTON, 2, BS_AUTORADIOBUTTON),
        form.Add(WC_BUTTON, 3, BS_AUTORADIOBUTTON),
        form.Add(WC_BUTTON, 4, BS_AUTORADIOBUTTON | WS_GROUP),
        form.Add(WC_BUTTON, 5, BS_AUTORADIOBUTTON),
    };
    // Gives one mark per radio in id order, x for checked and . for the rest. For example "..x.x"
    // means ids 3 and 5 are checked.
    const auto checked = [&] {
        std::string marks;
        for (uint32_t id = 1; id <= radios.size(); ++id) {
            marks += IsDlgButtonChecked(form.window, id) == BST_CHECKED ? 'x' : '.';
        }
        return marks;
    };
    EXPECT_EQ(checked(), ".....");

    // CheckRadioButton checks the last id and unchecks the others only within the first to last
    // range, so the 4 to 5 group is not touched.
    EXPECT_TRUE(CheckRadioButton(form.window, 1, 3, 2));
    EXPECT_EQ(checked(), ".x...");
    EXPECT_TRUE(CheckRadioButton(form.window, 4, 5, 5));
    EXPECT_EQ(checked(), ".x..x");
    // Moving the check from 2 to 3 leaves 5 as it was: ".x..x" becomes "..x.x".
    EXPECT_TRUE(CheckRadioButton(form.window, 1, 3, 3));
    EXPECT_EQ(checked(), "..x.x");

    // A click checks the button, unchecks the rest of its group only, and
    // tells the parent.
    SendMessage(radios[0], BM_CLICK, 0, 0);
    // Radio 1 takes the check from 3 but not from 5, because radio 4's WS_GROUP starts a new
    // group.
    EXPECT_EQ(checked(), "x...x");
    SendUserInput(radios[3], BM_CLICK, 0, 0);
    EXPECT_EQ(checked(), "x..x.");
    // CheckRadioButton sent no commands, so only the two clicks show, in click order.
    EXPECT_THAT(form.commands, ElementsAre(1u, 4u));

    SendMessage(radios[0], BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendMessage(radios[0], BM_GETCHECK, 0, 0), LRESULT{BST_UNCHECKED});
    // An id with no control reads as unchecked rather than failing.
    EXPECT_EQ(IsDlgButtonChecked(form.window, 99), BST_UNCHECKED);
}

TEST(RadioButtons, AreShownWithTheirCheck) {
    const RecordingDisplaySink sink;
    Form form;
    const HWND icon = form.Add(WC_BUTTON, 1, BS_AUTORADIOBUTTON, u"Icon");
    const HWND list = form.Add(WC_BUTTON, 2, BS_AUTORADIOBUTTON, u"List");
    const HWND push = form.Add(WC_BUTTON, 3, BS_PUSHBUTTON, u"Clear");
    CheckRadioButton(form.window, 1, 2, 2);
    // LatestAs has a value only when the window's last snapshot is a radio button. The assert
    // guards the dereferences below.
    ASSERT_TRUE(sink.LatestAs<ShownRadioButton>(icon).has_value());
    EXPECT_FALSE(sink.LatestAs<ShownRadioButton>(icon)->checked);
    EXPECT_TRUE(sink.LatestAs<ShownRadioButton>(list)->checked);
    EXPECT_EQ(sink.Latest(list)->text, u"List");
    // A push button on the same form is shown as its own kind, not as a radio.
    EXPECT_EQ(sink.Latest(push)->Kind(), ShownKind::PushButton);
}

TEST(EditField, KeepsWhatFitsItsLimitCutAtACharacterBoundary) {
    Form form;
    const HWND edit = form.Add(WC_EDIT, 1);
    // A new edit field starts at the platform's largest limit.
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), LRESULT{kMaxEditTextLimit});
    SendMessage(edit, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 5);

    const struct {
        const char* name;
        std::u16string typed;
        std::u16string kept;
    } cases[] = {
        {"fits", u"12345", u"12345"},
        {"too long", u"1234567890", u"12345"},
        // U+1F600 takes two code units, the 5th and 6th: both go.
        {"a pair across the limit", u"1234\U0001F600", u"1234"},
        {"a pair within the limit", u"123\U0001F600", u"123\U0001F600"},
        {"empty", u"", u""},
    };
    // Each case is set twice, once as the user's input and once by the program's SetWindowText.
    // Both paths must cut the text at the limit in the same way.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Typing comes from the display's thread as the user's input.
        RunOnOtherThreadWhilePumping([&] {
            SendUserInput(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(test.typed.c_str()));
        });
        EXPECT_EQ(GetWindowText(edit), test.kept);
        // Cleared so the second path starts from empty and cannot pass by leaving the first path's
        // text in place.
        SetWindowText(edit, u"");
        // SetWindowText still reports success when it has to cut the text.
        EXPECT_TRUE(SetWindowText(edit, test.typed));
        EXPECT_EQ(GetWindowText(edit), test.kept);
    }
    // 0 and anything above the platform's limit set the platform's limit.
    SendMessage(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), LRESULT{kMaxEditTextLimit});
    // One above the platform's limit is clamped down to it rather than kept.
    SendMessage(edit, EM_LIMITTEXT, kMaxEditTextLimit + 1, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), LRESULT{kMaxEditTextLimit});
}

TEST(EditField, ATextWithoutEndIsReadNoFurtherThanTheLimit) {
    Form form;
    const HWND edit = form.Add(WC_EDIT, 1);
    // With a limit of 4, at most 5 units may be read from the source.
    SendMessage(edit, EM_LIMITTEXT, 4, 0);
    // No terminating zero: only limit + 1 units may be read.
    const std::array<char16_t, 5> unterminated = {u'a', u'b', u'c', u'd', u'e'};
    // The array holds exactly limit + 1 units and no zero, so reading one unit further would pass
    // its end.
    SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(unterminated.data()));
    // The fifth unit is read but cut off, leaving the four the limit allows.
    EXPECT_EQ(GetWindowText(edit), u"abcd");
}

TEST(DialogItemText, IsBoundedByTheCallersBuffer) {
    Form form;
    form.Add(WC_EDIT, 7, 0, u"2026-5-9");
    form.Add(WC_STATIC, 8, 0, u"ab\U0001F600");

    const struct {
        uint32_t id;
        size_t bufferSize;
        std::u16string read;
    } cases[] = {
        {7, 32, u"2026-5-9"},    {7, 9, u"2026-5-9"}, {7, 5, u"2026"}, {7, 1, u""},
        {8, 4, u"ab"},                          // the pair does not fit in 3 units
        {8, 5, u"ab\U0001F600"}, {99, 8, u""},  // no such control
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.id) + " into " + std::to_string(test.bufferSize));
        // One extra unit past the span is filled with # to catch any write beyond the size handed
        // over.
        std::vector<char16_t> buffer(test.bufferSize + 1, u'#');
        const uint32_t length =
            GetDlgItemText(form.window, test.id, std::span(buffer).first(test.bufferSize));
        // The returned length counts the units copied, without the zero.
        EXPECT_EQ(length, test.read.size());
        EXPECT_EQ(std::u16string(buffer.data()), test.read);
        EXPECT_EQ(buffer[test.bufferSize], u'#') << "written past the buffer";
    }
    // SetDlgItemText succeeds for an existing control, and the later read shows the new text. For
    // id 99 it reports failure.
    EXPECT_TRUE(SetDlgItemText(form.window, 7, u"21-5"));
    std::array<char16_t, 32> buffer{};
    GetDlgItemText(form.window, 7, buffer);
    EXPECT_EQ(std::u16string(buffer.data()), u"21-5");
    EXPECT_FALSE(SetDlgItemText(form.window, 99, u"x"));
}

TEST(MonthCalendar, SelectsValidDatesAndGivesThemBack) {
    const RecordingDisplaySink sink;
    Form form;
    const HWND calendar = form.Add(MONTHCAL_CLASS, 1001);
    ASSERT_NE(calendar, nullptr);

    SYSTEMTIME today;
    GetLocalTime(today);
    SYSTEMTIME selected;
    // A new calendar already selects a day in the current month. Only the year and month are
    // compared.
    ASSERT_EQ(SendMessage(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&selected)), 1);
    EXPECT_EQ(selected.wYear, today.wYear);
    EXPECT_EQ(selected.wMonth, today.wMonth);

    // 9 May 2026 is a Saturday.
    SYSTEMTIME date{2026, 5, 0, 9, 13, 14, 15, 16};
    // Setting keeps the date and drops the time. The read-back record has hours to milliseconds at
    // 0, and day of week 6 (Saturday) is filled in although 0 was given.
    EXPECT_EQ(SendMessage(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&date)), 1);
    ASSERT_EQ(SendMessage(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&selected)), 1);
    EXPECT_EQ(selected, (SYSTEMTIME{2026, 5, 6, 9, 0, 0, 0, 0}));
    // The display's last snapshot carries the same date as the selection.
    const auto shownCalendar = sink.LatestAs<ShownMonthCalendar>(calendar);
    ASSERT_TRUE(shownCalendar.has_value());
    EXPECT_EQ(shownCalendar->time, selected);

    // Refused: month 13, 29 February in the non-leap 2026, month 0, year 0 and 31 April.
    const SYSTEMTIME refused[] = {
        {2026, 13, 0, 1}, {2026, 2, 0, 29}, {2026, 0, 0, 1}, {0, 5, 0, 9}, {2026, 4, 0, 31}};
    // Each is refused with 0, and 9 May 2026 stays selected, as the read below shows.
    for (SYSTEMTIME bad : refused) {
        EXPECT_EQ(SendMessage(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&bad)), 0);
    }
    // A null date pointer is refused as well.
    EXPECT_EQ(SendMessage(calendar, MCM_SETCURSEL, 0, 0), 0);
    ASSERT_EQ(SendMessage(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&selected)), 1);
    EXPECT_EQ(selected, (SYSTEMTIME{2026, 5, 6, 9, 0, 0, 0, 0}));

    // The user's choice comes as the same message, from the display.
    SYSTEMTIME leapDay{2028, 2, 0, 29};
    // The user's choice passes the same checks. 29 February 2028 is valid because 2028 is a leap
    // year, and its weekday 2, a Tuesday, is filled in.
    RunOnOtherThreadWhilePumping(
        [&] { SendUserInput(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&leapDay)); });
    ASSERT_EQ(SendMessage(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&selected)), 1);
    EXPECT_EQ(selected, (SYSTEMTIME{2028, 2, 2, 29, 0, 0, 0, 0}));
}

TEST(TimePicker, TakesATimeAndShowsItInItsFormat) {
    const RecordingDisplaySink sink;
    Form form;
    const HWND picker = form.Add(DATETIMEPICK_CLASS, 1008, DTS_TIMEFORMAT | DTS_UPDOWN);
    ASSERT_NE(picker, nullptr);
    INITCOMMONCONTROLSEX classes;
    classes.dwICC = ICC_DATE_CLASSES;
    EXPECT_TRUE(InitCommonControlsEx(classes));

    // Returns 1 on success. hh with tt gives a 12-hour clock with AM or PM, so 21:05 shows as
    // "09:05 PM".
    EXPECT_EQ(SendMessage(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"hh:mm tt")), 1);
    // A record that holds nothing but a time, as read from "21-5".
    SYSTEMTIME time{};
    time.wHour = 21;
    time.wMinute = 5;
    ASSERT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)),
              1);
    EXPECT_EQ(GetWindowText(picker), u"09:05 PM");

    SYSTEMTIME read{};
    ASSERT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read)),
              GDT_VALID);
    EXPECT_EQ(read.wHour, 21);
    EXPECT_EQ(read.wMinute, 5);
    EXPECT_TRUE(IsValidDate(read)) << "the picker keeps a date of its own";

    const std::optional<ShownWindow> shown = sink.Latest(picker);
    ASSERT_TRUE(shown.has_value());
    // As gives null when the snapshot is not a time picker, hence the assert.
    const ShownTimePicker* shownPicker = shown->As<ShownTimePicker>();
    ASSERT_NE(shownPicker, nullptr);
    EXPECT_EQ(shownPicker->format, u"hh:mm tt");
    EXPECT_EQ(shown->text, u"09:05 PM");
    ASSERT_TRUE(shownPicker->time.has_value());
    EXPECT_EQ(shownPicker->time->wHour, 21);

    // Times that are none, and the program's own text, are refused.
    SYSTEMTIME late = read;
    // Hour 24 is out of range, so this set is refused with 0.
    late.wHour = 24;
    EXPECT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&late)),
              0);
    // GDT_NONE, which would clear the time, is refused too.
    EXPECT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0), 0);
    // The program cannot set the picker's text directly, and the shown text stays as it was.
    EXPECT_FALSE(SetWindowText(picker, u"noon"));
    EXPECT_EQ(GetWindowText(picker), u"09:05 PM");
    // With no record to write into, the get reports GDT_ERROR.
    EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
}

TEST(TimePicker, RefusesAFormatLongerThanItsCap) {
    Form form;
    const HWND picker = form.Add(DATETIMEPICK_CLASS, 1, DTS_TIMEFORMAT);
    SendMessage(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"HH"));
    const std::u16string tooLong(kMaxPickerFormatLength + 1, u'm');
    // One unit over kMaxPickerFormatLength is refused, while exactly the cap is taken.
    EXPECT_EQ(SendMessage(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(tooLong.c_str())), 0);
    const std::u16string longest(kMaxPickerFormatLength, u'-');
    EXPECT_EQ(SendMessage(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(longest.c_str())), 1);
    // A format of dashes has no field letters, so it is shown as itself.
    EXPECT_EQ(GetWindowText(picker), longest);
}

TEST(DateTimeFormat, WritesEachFieldAsThePlatformDid) {
    // 00:07:03 on Saturday 9 May 2026. Hour 0 is written as 12 by the 12-hour fields and as 0 by
    // the 24-hour ones.
    const SYSTEMTIME time{2026, 5, 6, 9, 0, 7, 3, 0};
    // Letter counts choose the form. One letter is unpadded and two pad to two digits. yy keeps
    // the year's last two digits. ddd and MMM give short names, while dddd and MMMM give full
    // ones. t is the first letter of AM, and quoted text is copied as is.
    const struct {
        std::u16string format;
        std::u16string text;
    } cases[] = {
        {u"hh:mm tt", u"12:07 AM"},     {u"h:mm:ss t", u"12:07:03 A"},
        {u"HH:mm", u"00:07"},           {u"H 'h' m", u"0 h 7"},
        {u"d/M/yy", u"9/5/26"},         {u"dd/MM/yyyy", u"09/05/2026"},
        {u"ddd, MMM d", u"Sat, May 9"}, {u"dddd, MMMM dd, yyyy", u"Saturday, May 09, 2026"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(FormatDateTime(test.format, time), test.text);
    }
}

}  // namespace
}  // namespace orvella
