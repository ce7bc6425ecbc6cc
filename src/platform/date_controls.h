#pragma once

#include <cstdint>

#include "platform/system_time.h"
#include "platform/window.h"

namespace orvella {

// The month calendar and the date and time picker. Their messages are in
// window_messages.h; both take and give dates as SYSTEMTIME at lParam.

inline constexpr char16_t MONTHCAL_CLASS[] = u"SysMonthCal32";
inline constexpr char16_t DATETIMEPICK_CLASS[] = u"SysDateTimePick32";

// The common controls are always registered here: InitCommonControlsEx only
// checks its record's size, and answers true when it is right.
struct INITCOMMONCONTROLSEX {
    uint32_t dwSize = sizeof(INITCOMMONCONTROLSEX);
    uint32_t dwICC = 0;
};
inline constexpr uint32_t ICC_DATE_CLASSES = 0x00000100;
bool InitCommonControlsEx(const INITCOMMONCONTROLSEX& controls);

// Month calendar. It starts on today's date. MCM_SETCURSEL selects the date
// at lParam and answers 1; a date that is not a day of the calendar (see
// IsValidDate) is refused with 0 and the selection stays. MCM_GETCURSEL
// writes the selected date to lParam, with the day of the week and a time
// of 0:00, and answers 1.

// Date and time picker. It starts on the current date and time. Its window
// text is its value as its format shows it; WM_SETTEXT from outside is
// refused.
inline constexpr uint32_t DTS_UPDOWN = 0x0001;
inline constexpr uint32_t DTS_SHOWNONE = 0x0002;
inline constexpr uint32_t DTS_LONGDATEFORMAT = 0x0004;
inline constexpr uint32_t DTS_TIMEFORMAT = 0x0009;

// DTM_SETSYSTEMTIME's wParam and DTM_GETSYSTEMTIME's answer.
inline constexpr intptr_t GDT_ERROR = -1;
inline constexpr intptr_t GDT_VALID = 0;
inline constexpr intptr_t GDT_NONE = 1;

// DTM_SETFORMATW sets the format (null: the style's own), and answers 1; one
// longer than kMaxPickerFormatLength code units is refused with 0. In it,
// h and hh are the hour from 1 to 12, H and HH from 0 to 23, mm the minute,
// ss the second, t and tt A or AM and P or PM, d and dd the day, ddd and dddd
// the day's name, M and MM the month, MMM and MMMM its name, yy and yyyy the
// year; text between single quotes and every other character stand as
// written. Doubled letters keep a leading zero.
inline constexpr size_t kMaxPickerFormatLength = 128;
//
// DTM_SETSYSTEMTIME with GDT_VALID sets the value at lParam and answers 1;
// a value that is not a date and time is refused with 0 and the value stays.
// In time format (DTS_TIMEFORMAT) only the time of day counts: a date that
// is not a day of the calendar, as in a record holding nothing but a time,
// leaves the picker's own date in place. With GDT_NONE (DTS_SHOWNONE only)
// the picker holds no value. DTM_GETSYSTEMTIME writes the value to lParam
// and answers GDT_VALID, or answers GDT_NONE when there is none (GDT_ERROR
// for a null lParam).

// A time as a format shows it (see DTM_SETFORMATW).
WideString FormatDateTime(WideStringView format, const SYSTEMTIME& time);

}  // namespace orvella
