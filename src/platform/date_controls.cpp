#include "platform/date_controls.h"

#include <array>
#include <new>

#include "platform/internal/bounded_text.h"
#include "platform/internal/system_classes.h"
#include "platform/internal/window_state.h"
#include "platform/last_error.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

constexpr std::array<WideStringView, 7> kDayNames = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
constexpr std::array<WideStringView, 12> kMonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};

void AppendNumber(WideString& out, unsigned value, size_t minimumDigits) {
    WideString digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (digits.size() < minimumDigits) {
        out.append(minimumDigits - digits.size(), u'0');
    }
    out += digits;
}

// A name cut to 3 characters, or whole from 4 letters of the format on.
void AppendName(WideString& out, WideStringView name, size_t count) {
    out += count >= 4 ? name : name.substr(0, 3);
}

void AppendField(WideString& out, char16_t letter, size_t count, const SYSTEMTIME& time) {
    const bool twoDigits = count >= 2;
    switch (letter) {
        case u'h': {
            const unsigned hour = time.wHour % 12;
            AppendNumber(out, hour == 0 ? 12 : hour, twoDigits ? 2 : 1);
            break;
        }
        case u'H':
            AppendNumber(out, time.wHour, twoDigits ? 2 : 1);
            break;
        case u'm':
            AppendNumber(out, time.wMinute, twoDigits ? 2 : 1);
            break;
        case u's':
            AppendNumber(out, time.wSecond, twoDigits ? 2 : 1);
            break;
        case u't':
            out += time.wHour < 12 ? u'A' : u'P';
            if (twoDigits) {
                out += u'M';
            }
            break;
        case u'd':
            if (count >= 3) {
                AppendName(out, kDayNames[time.wDayOfWeek % 7], count);
            } else {
                AppendNumber(out, time.wDay, count);
            }
            break;
        case u'M':
            if (count >= 3 && time.wMonth >= 1 && time.wMonth <= 12) {
                AppendName(out, kMonthNames[time.wMonth - 1], count);
            } else {
                AppendNumber(out, time.wMonth, std::min<size_t>(count, 2));
            }
            break;
        case u'y':
            if (count >= 3) {
                AppendNumber(out, time.wYear, 4);
            } else {
                AppendNumber(out, time.wYear % 100, count);
            }
            break;
        default:
            out.append(count, letter);
    }
}

bool IsFieldLetter(char16_t unit) {
    return WideStringView(u"hHmstdMy").find(unit) != WideStringView::npos;
}

class MonthCalendarState final : public WindowState {
  public:
    MonthCalendarState() {
        GetLocalTime(selection);
        selection.wHour = selection.wMinute = selection.wSecond = selection.wMilliseconds = 0;
    }
    void Describe(ShownWindow& shown) const override {
        shown.fields = ShownMonthCalendar{.time = selection};
    }

    SYSTEMTIME selection;
};

class PickerState final : public WindowState {
  public:
    explicit PickerState(uint32_t style) : style(style) {
        GetLocalTime(value);
        value.wMilliseconds = 0;
    }
    void Describe(ShownWindow& shown) const override {
        shown.fields = ShownTimePicker{.time = valid ? std::optional(value) : std::nullopt,
                                       .format = Format()};
    }

    bool TimeFormat() const { return (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }
    WideString Format() const {
        if (!format.empty()) {
            return format;
        }
        if (TimeFormat()) {
            return u"h:mm:ss tt";
        }
        return (style & DTS_LONGDATEFORMAT) != 0 ? u"dddd, MMMM dd, yyyy" : u"M/d/yy";
    }

    const uint32_t style;
    SYSTEMTIME value;
    bool valid = true;
    WideString format;
};

// Shows the picker's value as its window text, past its own procedure.
void ShowPickerValue(HWND window, const PickerState& state) {
    try {
        const WideString text = state.valid ? FormatDateTime(state.Format(), state.value) : u"";
        DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

LRESULT SetPickerTime(HWND window, PickerState& state, WPARAM kind, LPARAM lParam) {
    if (static_cast<intptr_t>(kind) == GDT_NONE) {
        if ((state.style & DTS_SHOWNONE) == 0) {
            return 0;
        }
        state.valid = false;
        ShowPickerValue(window, state);
        return 1;
    }
    const auto* given = reinterpret_cast<const SYSTEMTIME*>(lParam);
    if (static_cast<intptr_t>(kind) != GDT_VALID || given == nullptr || !IsValidTimeOfDay(*given)) {
        return 0;
    }
    SYSTEMTIME value = *given;
    if (!IsValidDate(value)) {
        if (!state.TimeFormat()) {
            return 0;
        }
        value.wYear = state.value.wYear;
        value.wMonth = state.value.wMonth;
        value.wDay = state.value.wDay;
    }
    value.wDayOfWeek = DayOfWeek(value);
    state.value = value;
    state.valid = true;
    ShowPickerValue(window, state);
    return 1;
}

LRESULT SetPickerFormat(HWND window, PickerState& state, LPARAM lParam) {
    const WideStringView format =
        ReadTerminated(reinterpret_cast<const char16_t*>(lParam), kMaxPickerFormatLength + 1);
    if (format.size() > kMaxPickerFormatLength) {
        return 0;
    }
    try {
        state.format = WideString(format);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    ShowPickerValue(window, state);
    return 1;
}

}  // namespace

bool InitCommonControlsEx(const INITCOMMONCONTROLSEX& controls) {
    if (controls.dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

WideString FormatDateTime(WideStringView format, const SYSTEMTIME& time) {
    WideString out;
    for (size_t at = 0; at < format.size();) {
        const char16_t unit = format[at];
        if (unit == u'\'') {
            const size_t close = format.find(u'\'', at + 1);
            const size_t end = close == WideStringView::npos ? format.size() : close;
            out += format.substr(at + 1, end - at - 1);
            at = end == format.size() ? end : end + 1;
            continue;
        }
        size_t count = 1;
        while (at + count < format.size() && format[at + count] == unit) {
            ++count;
        }
        if (IsFieldLetter(unit)) {
            AppendField(out, unit, count, time);
        } else {
            out.append(count, unit);
        }
        at += count;
    }
    return out;
}

LRESULT MonthCalendarProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        return AttachNewWindowState<MonthCalendarState>(window);
    }
    const auto state = WindowStateOf<MonthCalendarState>(window);
    if (state == nullptr) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
    switch (message) {
        case MCM_SETCURSEL:
            if (time == nullptr || !IsValidDate(*time)) {
                return 0;
            }
            state->selection = SYSTEMTIME{time->wYear, time->wMonth, DayOfWeek(*time), time->wDay};
            ReportWindow(window);
            return 1;
        case MCM_GETCURSEL:
            if (time == nullptr) {
                return 0;
            }
            *time = state->selection;
            return 1;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT DateTimePickerProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const LRESULT answer = AttachNewWindowState<PickerState>(window, GetWindowStyle(window));
        if (const auto state = WindowStateOf<PickerState>(window)) {
            ShowPickerValue(window, *state);
        }
        return answer;
    }
    const auto state = WindowStateOf<PickerState>(window);
    if (state == nullptr) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
        case WM_SETTEXT:
            return 0;
        case DTM_SETSYSTEMTIME:
            return SetPickerTime(window, *state, wParam, lParam);
        case DTM_GETSYSTEMTIME: {
            auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (time == nullptr) {
                return GDT_ERROR;
            }
            if (!state->valid) {
                return GDT_NONE;
            }
            *time = state->value;
            return GDT_VALID;
        }
        case DTM_SETFORMATW:
            return SetPickerFormat(window, *state, lParam);
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace orvella
