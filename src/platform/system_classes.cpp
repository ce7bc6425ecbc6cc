#include "platform/internal/system_classes.h"

#include <mutex>

#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/internal/window_registry.h"

namespace orvella {

void RegisterSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        const WindowClass classes[] = {
            {WC_STATIC, &StaticProcedure},
            {WC_EDIT, &EditProcedure},
            {WC_BUTTON, &ButtonProcedure},
            {MONTHCAL_CLASS, &MonthCalendarProcedure},
            {DATETIMEPICK_CLASS, &DateTimePickerProcedure},
            {kDialogClass, &DialogWindowProcedure},
            {kMessageBoxClass, &MessageBoxProcedure},
            {kFileChooserClass, &FileChooserProcedure},
            {kMenuBarClass, &MenuBarProcedure},
        };
        for (const WindowClass& windowClass : classes) {
            // Only memory can be short here; a class that could not be added
            // makes its windows fail as an unknown class would.
            try {
                WindowRegistry::Instance().AddClass(windowClass);
            } catch (const std::bad_alloc&) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            }
        }
    });
}

}  // namespace orvella
