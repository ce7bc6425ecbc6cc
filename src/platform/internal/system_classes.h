#pragma once

// The window classes the platform brings along. For the platform's own
// sources only.

#include "platform/window.h"

namespace orvella {

// Registers the platform's classes (controls, dialogs, message boxes, the
// file-open dialog, the menu bar) once per process; called before any class
// is registered or any window made.
void RegisterSystemClasses();

// The procedures of those classes.
LRESULT StaticProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT EditProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT MonthCalendarProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT DateTimePickerProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT DialogWindowProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT MessageBoxProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT FileChooserProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT MenuBarProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// The classes of message boxes, the file-open dialog and menu bars.
inline constexpr char16_t kMessageBoxClass[] = u"#MessageBox";
inline constexpr char16_t kFileChooserClass[] = u"#FileChooser";
inline constexpr char16_t kMenuBarClass[] = u"menu_worker";

}  // namespace orvella
