#pragma once

#include <cstdint>
#include <span>

#include "platform/menu_bar.h"
#include "platform/resources.h"

namespace orvella {

// The program's own resources: its strings, accelerators, dialog templates,
// menu, menu bar and toolbar bitmap, and the numbers by which it asks for
// them and by which its commands and controls come back.

// The instance handle of the program's resources.
HINSTANCE ProgramInstance();

// Strings.
inline constexpr uint32_t IDS_TITLE = 1;          // "Tessaly"
inline constexpr uint32_t IDS_CLASS_NAME = 3;     // "ORVELLA"
inline constexpr uint32_t IDS_TOOLS = 104;        // "Tools"
inline constexpr uint32_t IDS_INVALID_ZIP = 302;  // the settings dialog's complaint

// Accelerators: Ctrl+A for help, Ctrl+Q for OK.
inline constexpr uint32_t IDR_ACCELERATORS = 3;

// The menu with the Tools popup, and the menu bar resource that shows it.
inline constexpr uint32_t IDR_MENU = 102;
// The bitmap of the toolbar pictures: list page, back, forward, stop.
inline constexpr uint32_t IDB_TOOLBAR = 107;
inline constexpr int32_t kToolbarImageCount = 4;

// Dialog templates and their controls.
inline constexpr uint32_t IDD_DATE = 105;
inline constexpr uint32_t IDD_SETTINGS = 109;
inline constexpr uint32_t IDD_TIME = 110;
inline constexpr uint32_t IDC_CALENDAR = 1001;
inline constexpr uint32_t IDC_ZIP_CODE = 1002;
inline constexpr uint32_t IDC_ICON_LAYOUT = 1003;
inline constexpr uint32_t IDC_LIST_LAYOUT = 1004;
inline constexpr uint32_t IDC_CLEAR_CACHE = 1005;
inline constexpr uint32_t IDC_TIME_PICKER = 1008;

// Commands.
inline constexpr uint32_t IDM_LIST_PAGE = 320;
inline constexpr uint32_t IDM_BACK = 321;
inline constexpr uint32_t IDM_FORWARD = 322;
inline constexpr uint32_t IDM_STOP = 323;
inline constexpr uint32_t IDM_TOOLS = 40001;
inline constexpr uint32_t IDM_HELP = 40003;
inline constexpr uint32_t IDM_IMPORT = 40004;
inline constexpr uint32_t IDM_REMOVE = 40005;
inline constexpr uint32_t IDM_SETTINGS = 40006;

// The toolbar buttons of the menu bar, in order, for TB_ADDBUTTONSW: a
// separator, list page, back, forward, a separator, stop; only the list page
// starts enabled.
std::span<const TBBUTTON> ProgramToolbarButtons();

}  // namespace orvella
