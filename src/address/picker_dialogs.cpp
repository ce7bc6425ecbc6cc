#include "address/picker_dialogs.h"

#include <cstddef>
#include <span>

#include "base/ascii.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/program_resources.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The records of the two dialogs: the value proposed and, after Ok, the
// value chosen. They keep their values between uses.
SYSTEMTIME dateRecord;
SYSTEMTIME timeRecord;

// Reads `count` decimal numbers joined by "-" from the front of `text`, as
// the C library's "%d-%d-%d" reads them: blanks may come before each number,
// which may carry a sign; what follows the last one does not matter. False
// when a number is missing, a "-" does not follow, or a number does not fit
// an int.
bool ReadNumbersJoinedByHyphens(WideStringView text, std::span<int> numbers) {
    size_t at = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != u'-') {
                return false;
            }
            ++at;
        }
        while (at < text.size() && IsCSpace(text[at])) {
            ++at;
        }
        bool negative = false;
        if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
            negative = text[at] == u'-';
            ++at;
        }
        const size_t first = at;
        long long value = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            value = value * 10 + (text[at] - u'0');
            if (value > 2147483648LL) {
                return false;
            }
            ++at;
        }
        if (at == first || (!negative && value > 2147483647LL)) {
            return false;
        }
        numbers[i] = static_cast<int>(negative ? -value : value);
    }
    return true;
}

// The field's date into the date record, or today when it holds none.
void ProposeDate(WideStringView text) {
    int parts[3] = {};
    if (ReadNumbersJoinedByHyphens(text, parts)) {
        dateRecord.wYear = static_cast<uint16_t>(parts[0]);
        dateRecord.wMonth = static_cast<uint16_t>(parts[1]);
        dateRecord.wDay = static_cast<uint16_t>(parts[2]);
    } else {
        GetLocalTime(dateRecord);
    }
}

void ProposeTime(WideStringView text) {
    int parts[2] = {};
    if (ReadNumbersJoinedByHyphens(text, parts)) {
        timeRecord.wHour = static_cast<uint16_t>(parts[0]);
        timeRecord.wMinute = static_cast<uint16_t>(parts[1]);
    } else {
        GetLocalTime(timeRecord);
    }
}

// Ok reads the control's value into `record` and ends the dialog with true;
// Cancel ends it with false. Every other message is the platform's.
intptr_t AnswerOkOrCancel(HWND dialog, WPARAM wParam, uint32_t controlId, uint32_t getMessage,
                          SYSTEMTIME& record) {
    switch (LOWORD(wParam)) {
        case IDOK:
            SendDlgItemMessage(dialog, controlId, getMessage, 0, reinterpret_cast<LPARAM>(&record));
            EndDialog(dialog, 1);
            return 1;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return 1;
        default:
            return 0;
    }
}

intptr_t DateProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SendDlgItemMessage(dialog, IDC_CALENDAR, MCM_SETCURSEL, 0,
                               reinterpret_cast<LPARAM>(&dateRecord));
            return 1;
        case WM_COMMAND:
            return AnswerOkOrCancel(dialog, wParam, IDC_CALENDAR, MCM_GETCURSEL, dateRecord);
        default:
            return 0;
    }
}

intptr_t TimeProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SendDlgItemMessage(dialog, IDC_TIME_PICKER, DTM_SETFORMATW, 0,
                               reinterpret_cast<LPARAM>(u"hh:mm tt"));
            SendDlgItemMessage(dialog, IDC_TIME_PICKER, DTM_SETSYSTEMTIME, GDT_VALID,
                               reinterpret_cast<LPARAM>(&timeRecord));
            return 1;
        case WM_COMMAND:
            return AnswerOkOrCancel(dialog, wParam, IDC_TIME_PICKER, DTM_GETSYSTEMTIME, timeRecord);
        default:
            return 0;
    }
}

// Runs the template's dialog; true when it ended with Ok. A dialog that
// cannot be made (-1) answers false.
bool RunPicker(HWND owner, uint32_t templateId, DialogProcedure procedure) {
    INITCOMMONCONTROLSEX classes;
    classes.dwICC = ICC_DATE_CLASSES;
    InitCommonControlsEx(classes);
    return DialogBox(ProgramInstance(), templateId, owner, procedure) == 1;
}

}  // namespace

bool DateDialog(HWND owner, WideStringView fieldText) {
    ProposeDate(fieldText);
    return RunPicker(owner, IDD_DATE, &DateProcedure);
}

bool TimeDialog(HWND owner, WideStringView fieldText) {
    ProposeTime(fieldText);
    return RunPicker(owner, IDD_TIME, &TimeProcedure);
}

const SYSTEMTIME& ChosenDate() {
    return dateRecord;
}

const SYSTEMTIME& ChosenTime() {
    return timeRecord;
}

}  // namespace orvella
