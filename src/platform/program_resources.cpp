/*
 * Holds the program's resources as constant tables. ProgramInstance gives the address of one
 * ResourceModule that bundles the strings, accelerators, dialogs, menu, menu bar and toolbar
 * bitmap, and the lookups search it by number within each kind. ProgramToolbarButtons gives the
 * toolbar buttons, which the module does not hold.
 */
#include "platform/program_resources.h"

#include <array>

#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"

namespace orvella {
namespace {

constexpr std::array<StringResource, 4> kStrings = {{
    {IDS_TITLE, u"Tessaly"},
    {IDS_CLASS_NAME, u"ORVELLA"},
    {IDS_TOOLS, u"Tools"},
    {IDS_INVALID_ZIP, u"Invalid zip code format, must be a five-digit number."},
}};

// FVIRTKEY makes u'A' and u'Q' virtual-key codes, which for letters equal the upper-case
// character; with FCONTROL, Ctrl+A gives IDM_HELP and Ctrl+Q gives IDOK.
constexpr uint8_t kControlKey = FVIRTKEY | FCONTROL | FNOINVERT;
constexpr std::array<ACCEL, 2> kAcceleratorEntries = {{
    {kControlKey, u'A', IDM_HELP},
    {kControlKey, u'Q', IDOK},
}};
constexpr std::array<AcceleratorTable, 1> kAccelerators = {{
    {IDR_ACCELERATORS, kAcceleratorEntries},
}};

// Dialog templates: boxes are left, top, right, bottom in dialog units.
constexpr uint32_t kModalStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
constexpr WideStringView kDialogFont = u"System";
constexpr uint16_t kDialogFontSize = 8;

// In IDD_DATE's 110 by 113 box, the calendar spans the full width down to 95, and the two buttons
// share the row from 99 to 112.
constexpr std::array<DialogControl, 3> kDateControls = {{
    {ControlKind::MonthCalendar, IDC_CALENDAR, u"", {0, 1, 110, 95}, WS_TABSTOP, WS_EX_CLIENTEDGE},
    {ControlKind::PushButton, IDOK, u"Ok", {3, 99, 52, 112}, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {ControlKind::PushButton,
     IDCANCEL,
     u"Cancel",
     {55, 99, 107, 112},
     BS_PUSHBUTTON | WS_TABSTOP,
     0},
}};

constexpr std::array<DialogControl, 3> kTimeControls = {{
    {ControlKind::DateTimePicker,
     IDC_TIME_PICKER,
     u"",
     {11, 3, 96, 17},
     DTS_TIMEFORMAT | DTS_UPDOWN | WS_TABSTOP,
     0},
    {ControlKind::PushButton, IDOK, u"Ok", {3, 27, 52, 40}, BS_PUSHBUTTON | WS_TABSTOP, 0},
    {ControlKind::PushButton,
     IDCANCEL,
     u"Cancel",
     {55, 27, 107, 40},
     BS_PUSHBUTTON | WS_TABSTOP,
     0},
}};

constexpr std::array<DialogControl, 8> kSettingsControls = {{
    {ControlKind::Static, IDC_STATIC, u"Zip Code:", {7, 36, 39, 48}, SS_LEFT, 0},
    {ControlKind::Edit,
     IDC_ZIP_CODE,
     u"",
     {44, 35, 93, 47},
     ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
     0},
    {ControlKind::Static, IDC_STATIC, u"Display Applications by", {7, 55, 86, 65}, SS_LEFT, 0},
    {ControlKind::AutoRadioButton,
     IDC_ICON_LAYOUT,
     u"Icon",
     {47, 65, 79, 76},
     BS_AUTORADIOBUTTON | WS_TABSTOP,
     0},
    {ControlKind::AutoRadioButton,
     IDC_LIST_LAYOUT,
     u"List",
     {84, 62, 118, 79},
     BS_AUTORADIOBUTTON | WS_TABSTOP,
     0},
    {ControlKind::Static, IDC_STATIC, u"Temporary Internet Files", {7, 80, 92, 91}, SS_LEFT, 0},
    {ControlKind::PushButton,
     IDC_CLEAR_CACHE,
     u"Clear Cache",
     {44, 91, 108, 104},
     BS_PUSHBUTTON | WS_TABSTOP,
     0},
    {ControlKind::Static,
     IDC_STATIC,
     u"Some applications require a zip code to identify your location",
     {7, 13, 127, 32},
     SS_LEFT,
     0},
}};

// IDD_SETTINGS alone lacks DS_CENTER; the date and time dialogs are centred whatever their 0, 0
// left and top.
constexpr std::array<DialogTemplate, 3> kDialogs = {{
    {IDD_DATE,
     u"Select A Date",
     {0, 0, 110, 113},
     kModalStyle | DS_CENTER,
     kDialogFont,
     kDialogFontSize,
     kDateControls},
    {IDD_SETTINGS,
     u"Dialog",
     {0, 0, 171, 167},
     kModalStyle,
     kDialogFont,
     kDialogFontSize,
     kSettingsControls},
    {IDD_TIME,
     u"Select A Time",
     {0, 0, 110, 41},
     kModalStyle | DS_CENTER,
     kDialogFont,
     kDialogFontSize,
     kTimeControls},
}};

constexpr std::array<MenuItem, 5> kToolsItems = {{
    {IDM_IMPORT, u"Import Pqa File...", MF_STRING, {}},
    {IDM_REMOVE, u"Remove Pqa File", MF_STRING, {}},
    {0, u"", MF_SEPARATOR, {}},
    {IDM_SETTINGS, u"Settings...", MF_STRING, {}},
    {IDM_HELP, u"Help", MF_STRING, {}},
}};
constexpr std::array<MenuItem, 1> kMenuItems = {{
    {0, u"Tools", MF_POPUP, kToolsItems},
}};
constexpr std::array<MenuResource, 1> kMenus = {{
    {IDR_MENU, kMenuItems},
}};

// Its menuItem of 0 picks the Tools popup, the first entry of kMenuItems; the caption comes from
// string IDS_TOOLS, not from the menu's own text.
constexpr std::array<MenuBarButton, 1> kMenuBarButtons = {{
    {I_IMAGENONE, IDM_TOOLS, TBSTATE_ENABLED, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, IDS_TOOLS, 0},
}};
// The bar and its menu share the number IDR_MENU; they stay apart because each kind is searched in
// its own table.
constexpr std::array<MenuBarResource, 1> kMenuBars = {{
    {IDR_MENU, IDR_MENU, kMenuBarButtons},
}};

// Sized by kToolbarImageCount, so a fifth name does not compile; each name's position from the
// left is the image index that the toolbar buttons use.
constexpr std::array<WideStringView, kToolbarImageCount> kToolbarPictures = {u"List page", u"Back",
                                                                             u"Forward", u"Stop"};
constexpr std::array<BitmapResource, 1> kBitmaps = {{
    {IDB_TOOLBAR, 84, 16, 4, kToolbarPictures},
}};

constexpr ResourceModule kProgramResources = {kStrings, kAccelerators, kDialogs,
                                              kMenus,   kMenuBars,     kBitmaps};

// Image indexes 1, 2 and 3 pick back, forward and stop from kToolbarPictures; among the real
// buttons only the list page starts enabled, the others have state 0.
constexpr std::array<TBBUTTON, 6> kToolbarButtons = {{
    {0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, 0, 0},
    {0, IDM_LIST_PAGE, TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
    {1, IDM_BACK, 0, TBSTYLE_BUTTON, 0, 0},
    {2, IDM_FORWARD, 0, TBSTYLE_BUTTON, 0, 0},
    {0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, 0, 0},
    {3, IDM_STOP, 0, TBSTYLE_BUTTON, 0, 0},
}};

}  // namespace

// The constant has static storage, so the handle stays valid for the whole process and is the same
// on every call.
HINSTANCE ProgramInstance() {
    return &kProgramResources;
}

std::span<const TBBUTTON> ProgramToolbarButtons() {
    return kToolbarButtons;
}

}  // namespace orvella
