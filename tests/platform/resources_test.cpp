/*
 * Checks the program's built-in resources as the platform layer loads them: string table entries,
 * LoadString's truncation and error reporting, the layouts of three dialog templates, the menu bar
 * with its Tools menu, the toolbar bitmap and buttons, and the keyboard accelerators. Describe
 * flattens a dialog template into one text line per control, so a whole layout can be compared
 * with a single ElementsAre. Press posts keystrokes to a test window and drains its queue through
 * TranslateAccelerator, as the message loop does. It returns the command ids the window received,
 * in order.
 */
#include "platform/resources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/accelerators.h"
#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/last_error.h"
#include "platform/program_resources.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;

TEST(ProgramResources, StringsLoadWhole) {
    const struct {
        uint32_t id;
        std::u16string text;
    } cases[] = {
        {IDS_TITLE, u"Tessaly"},
        {IDS_CLASS_NAME, u"ORVELLA"},
        {IDS_TOOLS, u"Tools"},
        {IDS_INVALID_ZIP, u"Invalid zip code format, must be a five-digit number."},
    };
    for (const auto& test : cases) {
        // Zero-filled and far longer than any case, so each string fits with its terminator. The
        // returned count is the length without the terminator.
        std::array<char16_t, 100> buffer{};
        EXPECT_EQ(LoadString(ProgramInstance(), test.id, buffer), test.text.size());
        EXPECT_EQ(std::u16string(buffer.data()), test.text);
    }
}

TEST(Resources, LoadStringIsBoundedByTheBufferAndReportsWhatIsMissing) {
    std::array<char16_t, 6> buffer;
    buffer.fill(u'#');
    // Only 5 of the 6 slots are offered. IDS_TITLE ("Tessaly", 7 chars) is cut to 4 chars plus a
    // terminator, and the count returned is 4.
    EXPECT_EQ(LoadString(ProgramInstance(), IDS_TITLE, std::span(buffer).first(5)), 4u);
    EXPECT_EQ(std::u16string(buffer.data()), u"Tess");
    // The slot outside the span must stay untouched, which shows the write respects the span's
    // bound.
    EXPECT_EQ(buffer[5], u'#');

    // Cleared first, so the error checked on the next line can only come from this lookup of an
    // unknown id.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadString(ProgramInstance(), 9999, buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadString(nullptr, IDS_TITLE, buffer), 0u);
    // An empty span holds not even a terminator, so nothing is loaded and the error says the
    // buffer was too small.
    EXPECT_EQ(LoadString(ProgramInstance(), IDS_TITLE, std::span<char16_t>()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// A template as "caption WxH font size", and each control as
// "kind id 'text' x,y WxH".
std::vector<std::string> Describe(const DialogTemplate& dialog) {
    // Width and height come from the rectangle's edges, e.g. left 3 and right 52 give 49.
    const auto size = [](const RECT& box) {
        return std::to_string(box.right - box.left) + "x" + std::to_string(box.bottom - box.top);
    };
    // Indexed by the control kind's integer value, so this order must follow that enum's order.
    const char* const kinds[] = {"static", "edit", "button", "radio", "calendar", "picker"};
    std::vector<std::string> lines{WideToUtf8(dialog.caption) + " " + size(dialog.box) + " " +
                                   WideToUtf8(dialog.fontName) + " " +
                                   std::to_string(dialog.fontSize)};
    for (const DialogControl& control : dialog.controls) {
        // Controls with the IDC_STATIC id print "-" instead of a number, which keeps the expected
        // lines independent of that id's value.
        lines.push_back(std::string(kinds[static_cast<int>(control.kind)]) + " " +
                        (control.id == IDC_STATIC ? "-" : std::to_string(control.id)) + " '" +
                        WideToUtf8(control.text) + "' " + std::to_string(control.box.left) + "," +
                        std::to_string(control.box.top) + " " + size(control.box));
    }
    return lines;
}

TEST(ProgramResources, DialogTemplatesHoldTheProgramsControls) {
    const DialogTemplate* date = FindDialogTemplate(ProgramInstance(), IDD_DATE);
    ASSERT_NE(date, nullptr);
    EXPECT_THAT(Describe(*date),
                ElementsAre("Select A Date 110x113 System 8", "calendar 1001 '' 0,1 110x94",
                            "button 1 'Ok' 3,99 49x13", "button 2 'Cancel' 55,99 52x13"));
    // The layout text can't show styles, so the calendar's sunken edge and the dialog's centring
    // are checked on their own.
    EXPECT_EQ(date->controls[0].exStyle, WS_EX_CLIENTEDGE);
    EXPECT_NE(date->style & DS_CENTER, 0u);

    const DialogTemplate* time = FindDialogTemplate(ProgramInstance(), IDD_TIME);
    ASSERT_NE(time, nullptr);
    EXPECT_THAT(Describe(*time),
                ElementsAre("Select A Time 110x41 System 8", "picker 1008 '' 11,3 85x14",
                            "button 1 'Ok' 3,27 49x13", "button 2 'Cancel' 55,27 52x13"));
    // Both bits must be set: a time-format picker with up-down arrows, not a drop-down calendar.
    EXPECT_EQ(time->controls[0].style & (DTS_TIMEFORMAT | DTS_UPDOWN), DTS_TIMEFORMAT | DTS_UPDOWN);

    const DialogTemplate* settings = FindDialogTemplate(ProgramInstance(), IDD_SETTINGS);
    ASSERT_NE(settings, nullptr);
    EXPECT_THAT(
        Describe(*settings),
        ElementsAre("Dialog 171x167 System 8", "static - 'Zip Code:' 7,36 32x12",
                    "edit 1002 '' 44,35 49x12", "static - 'Display Applications by' 7,55 79x10",
                    "radio 1003 'Icon' 47,65 32x11", "radio 1004 'List' 84,62 34x17",
                    "static - 'Temporary Internet Files' 7,80 85x11",
                    "button 1005 'Clear Cache' 44,91 64x13",
                    "static - 'Some applications require a zip code to identify your "
                    "location' 7,13 120x19"));
    // controls[1] is the zip code edit box (id 1002); it needs a border and horizontal scrolling.
    EXPECT_EQ(settings->controls[1].style & (WS_BORDER | ES_AUTOHSCROLL),
              WS_BORDER | ES_AUTOHSCROLL);
}

TEST(ProgramResources, MenuBarMenuAndBitmap) {
    const MenuBarResource* bar = FindMenuBar(ProgramInstance(), IDR_MENU);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->menuId, IDR_MENU);
    ASSERT_EQ(bar->buttons.size(), 1u);
    const MenuBarButton& tools = bar->buttons[0];
    EXPECT_EQ(tools.image, I_IMAGENONE);
    EXPECT_EQ(tools.command, IDM_TOOLS);
    EXPECT_EQ(tools.state, TBSTATE_ENABLED);
    EXPECT_EQ(tools.style, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE);
    EXPECT_EQ(tools.captionString, IDS_TOOLS);
    // The drop-down takes the first popup of the menu checked below.
    EXPECT_EQ(tools.menuItem, 0u);

    const MenuResource* menu = FindMenu(ProgramInstance(), IDR_MENU);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].text, u"Tools");
    std::vector<std::string> items;
    for (const MenuItem& item : menu->items[0].popup) {
        // Separators carry no id or text, so they show as "-".
        items.push_back((item.flags & MF_SEPARATOR) != 0
                            ? "-"
                            : std::to_string(item.id) + " " + WideToUtf8(item.text));
    }
    EXPECT_THAT(items, ElementsAre("40004 Import Pqa File...", "40005 Remove Pqa File", "-",
                                   "40006 Settings...", "40003 Help"));

    const BitmapResource* bitmap = FindBitmap(ProgramInstance(), IDB_TOOLBAR);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 84);
    EXPECT_EQ(bitmap->height, 16);
    EXPECT_EQ(bitmap->bitsPerPixel, 4);
    EXPECT_THAT(bitmap->cells, ElementsAre(u"List page", u"Back", u"Forward", u"Stop"));

    std::vector<std::string> buttons;
    for (const TBBUTTON& button : ProgramToolbarButtons()) {
        // Separators show as "|". Other buttons show as "command:image index:on/off", so only 320
        // starts enabled.
        buttons.push_back((button.fsStyle & TBSTYLE_SEP) != 0
                              ? "|"
                              : std::to_string(button.idCommand) + ":" +
                                    std::to_string(button.iBitmap) +
                                    ((button.fsState & TBSTATE_ENABLED) != 0 ? ":on" : ":off"));
    }
    EXPECT_THAT(buttons, ElementsAre("|", "320:0:on", "321:1:off", "322:2:off", "|", "323:3:off"));
}

// Presses the keys as the display hands them on, and runs them through the
// program's accelerators as its message loop does; the commands the window
// got, in order.
std::vector<uint32_t> Press(std::initializer_list<std::pair<uint32_t, uint32_t>> keys) {
    std::vector<uint32_t> commands;
    // HIWORD 1 marks a WM_COMMAND as coming from an accelerator; menus and controls use other
    // values.
    TestHandler handler = [&](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            EXPECT_EQ(HIWORD(wParam), 1u) << "an accelerator's command";
            commands.push_back(LOWORD(wParam));
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    const HWND window = CreateTestWindow(handler);
    for (const auto& [message, key] : keys) {
        // All keys are queued before the loop runs, so the key state that TranslateAccelerator
        // sees follows the posted order.
        PostUserInput(window, message, key, 0);
    }
    const HACCEL table = LoadAccelerators(ProgramInstance(), IDR_ACCELERATORS);
    EXPECT_NE(table, nullptr);
    MSG msg;
    // A message that TranslateAccelerator matches becomes a WM_COMMAND and is not dispatched as a
    // keystroke.
    while (PeekMessage(msg, PM_REMOVE)) {
        if (!TranslateAccelerator(msg.hwnd, table, msg)) {
            DispatchMessage(msg);
        }
    }
    DestroyWindow(window);
    return commands;
}

TEST(Accelerators, ControlAGivesHelpAndControlQGivesOk) {
    EXPECT_THAT(Press({{WM_KEYDOWN, VK_CONTROL},
                       {WM_KEYDOWN, 'A'},
                       {WM_KEYUP, 'A'},
                       {WM_KEYDOWN, 'Q'},
                       {WM_KEYUP, 'Q'},
                       {WM_KEYUP, VK_CONTROL}}),
                ElementsAre(IDM_HELP, IDOK));
    // Without Control, after it was let go, or with Shift too: nothing.
    EXPECT_TRUE(Press({{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, 'Q'}}).empty());
    // Control is released before A is pressed, so the accelerator must not fire.
    EXPECT_TRUE(
        Press({{WM_KEYDOWN, VK_CONTROL}, {WM_KEYUP, VK_CONTROL}, {WM_KEYDOWN, 'A'}}).empty());
    // Shift held with Control+Q gives no command, so the table matches exact modifiers, not a
    // superset.
    EXPECT_TRUE(Press({{WM_KEYDOWN, VK_CONTROL},
                       {WM_KEYDOWN, VK_SHIFT},
                       {WM_KEYDOWN, 'Q'},
                       {WM_KEYUP, VK_SHIFT},
                       {WM_KEYUP, VK_CONTROL}})
                    .empty());
}

}  // namespace
}  // namespace orvella
