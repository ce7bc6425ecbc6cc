#pragma once

#include <cstdint>
#include <span>

#include "base/text_conversion.h"
#include "platform/geometry.h"

namespace orvella {

// A program's resources, as C++ tables: strings, accelerator tables, dialog
// templates, menus, menu bars of the shell and bitmaps, each found by its
// number within its own kind. A program hands its ResourceModule, as its
// instance handle, to the calls that load them (LoadString, DialogBox,
// LoadAccelerators, SHCreateMenuBar). The tables are constant and live as
// long as the process, so what the calls give points into them.
struct ResourceModule;
using HINSTANCE = const ResourceModule*;

struct StringResource {
    uint32_t id = 0;
    WideStringView text;
};

// An accelerator: a key, with the modifiers its flags name, that gives a
// command (see accelerators.h). With FVIRTKEY the key is a virtual-key code,
// without it a character.
inline constexpr uint8_t FVIRTKEY = 0x01;
inline constexpr uint8_t FNOINVERT = 0x02;
inline constexpr uint8_t FSHIFT = 0x04;
inline constexpr uint8_t FCONTROL = 0x08;
inline constexpr uint8_t FALT = 0x10;

struct ACCEL {
    uint8_t fVirt = 0;
    uint16_t key = 0;
    uint16_t cmd = 0;
};

struct AcceleratorTable {
    uint32_t id = 0;
    std::span<const ACCEL> entries;
};

// The controls a dialog template can hold, and the window class of each.
enum class ControlKind : uint8_t {
    Static,           // "STATIC"
    Edit,             // "EDIT"
    PushButton,       // "BUTTON", BS_PUSHBUTTON
    AutoRadioButton,  // "BUTTON", BS_AUTORADIOBUTTON
    MonthCalendar,    // "SysMonthCal32"
    DateTimePicker,   // "SysDateTimePick32"
};

// The id of controls the program never asks for (static texts).
inline constexpr uint32_t IDC_STATIC = 0xFFFF;

inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

// A control of a template: position and size in dialog units, relative to
// the dialog; the style bits of its class (WS_CHILD and WS_VISIBLE are added
// when it is made).
struct DialogControl {
    ControlKind kind = ControlKind::Static;
    uint32_t id = IDC_STATIC;
    WideStringView text;
    RECT box;  // left, top, right, bottom
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

// Dialog styles.
inline constexpr uint32_t DS_SETFONT = 0x0040;
inline constexpr uint32_t DS_MODALFRAME = 0x0080;
inline constexpr uint32_t DS_CENTER = 0x0800;

struct DialogTemplate {
    uint32_t id = 0;
    WideStringView caption;
    RECT box;  // in dialog units; a DS_CENTER dialog is centred whatever its left and top
    uint32_t style = 0;
    WideStringView fontName;
    uint16_t fontSize = 0;
    std::span<const DialogControl> controls;
};

// Menus: items with a command, separators, and popups with items of their
// own.
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;

struct MenuItem {
    uint32_t id = 0;
    WideStringView text;
    uint32_t flags = MF_STRING;
    std::span<const MenuItem> popup;  // the items of an MF_POPUP item
};

struct MenuResource {
    uint32_t id = 0;
    std::span<const MenuItem> items;
};

// A button of a shell menu bar resource: its image (I_IMAGENONE for none),
// its command, its toolbar state and style, the string that is its caption,
// and the index of the popup of the bar's menu that it opens.
inline constexpr int32_t I_IMAGENONE = -2;

struct MenuBarButton {
    int32_t image = I_IMAGENONE;
    uint32_t command = 0;
    uint8_t state = 0;
    uint8_t style = 0;
    uint32_t captionString = 0;
    uint32_t menuItem = 0;
};

struct MenuBarResource {
    uint32_t id = 0;
    uint32_t menuId = 0;
    std::span<const MenuBarButton> buttons;
};

// A bitmap of pictures side by side, as the display needs it: its size and
// depth, and what each of its square cells shows, from the left.
struct BitmapResource {
    uint32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerPixel = 0;
    std::span<const WideStringView> cells;
};

struct ResourceModule {
    std::span<const StringResource> strings;
    std::span<const AcceleratorTable> accelerators;
    std::span<const DialogTemplate> dialogs;
    std::span<const MenuResource> menus;
    std::span<const MenuBarResource> menuBars;
    std::span<const BitmapResource> bitmaps;
};

// Copies string `id` into `buffer`, zero-terminated and cut at a character
// boundary to fit; returns the number of code units before the zero. 0, with
// ERROR_RESOURCE_NAME_NOT_FOUND, when the module has no such string
// (ERROR_INSUFFICIENT_BUFFER for an empty buffer).
uint32_t LoadString(HINSTANCE instance, uint32_t id, std::span<char16_t> buffer);

// The resource of the kind with the number; null, with
// ERROR_RESOURCE_NAME_NOT_FOUND, when the module (or a null instance) has
// none.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, uint32_t id);
const MenuResource* FindMenu(HINSTANCE instance, uint32_t id);
const MenuBarResource* FindMenuBar(HINSTANCE instance, uint32_t id);
const BitmapResource* FindBitmap(HINSTANCE instance, uint32_t id);
const AcceleratorTable* FindAcceleratorTable(HINSTANCE instance, uint32_t id);
const StringResource* FindString(HINSTANCE instance, uint32_t id);

}  // namespace orvella
