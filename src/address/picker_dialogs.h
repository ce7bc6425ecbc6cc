#pragma once

#include "base/text_conversion.h"
#include "platform/system_time.h"
#include "platform/window.h"

namespace orvella {

// The date and time dialogs behind the picker links of date and time fields
// (templates 105 and 110 of the program's resources). Each proposes the
// field's value ("2026-12-24", "21-5"), or the current date or time when the
// text does not hold one, and answers whether the user confirmed; the chosen
// value is then in ChosenDate() or ChosenTime(), which keep their values
// between uses. Main thread only.
//
//   if (DateDialog(mainWindow, fieldText)) {
//       const SYSTEMTIME& date = ChosenDate();  // wYear, wMonth, wDay
//   }
bool DateDialog(HWND owner, WideStringView fieldText);
bool TimeDialog(HWND owner, WideStringView fieldText);

const SYSTEMTIME& ChosenDate();
const SYSTEMTIME& ChosenTime();

}  // namespace orvella
