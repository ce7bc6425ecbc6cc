/*
 * Checks the menu bar the main window builds at start: its creation from resources, how a
 * RecordingDisplaySink sees its Tools menu, toolbar and a status label set on it, which posted
 * commands it passes on, and which resources and button counts it refuses. Each test builds the
 * bar through MainWindow::MakeMenuBar, then drives it with toolbar messages or posted user input.
 */
#include "platform/menu_bar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/program_resources.h"
#include "platform/recording_display_sink.h"
#include "platform/test_window.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using ::testing::ElementsAre;

// The main window with the program's menu bar, as it is made at start.
struct MainWindow : CommandWindow {
    MainWindow() : CommandWindow(WS_VISIBLE, u"Tessaly") {}

    HWND menuBar = nullptr;

    // Every later step needs the handle from SHCreateMenuBar, so a failed create returns before
    // any other call. Success also needs the bitmap's first image to land at index 0 and the
    // single TB_ADDBUTTONSW call to report 1.
    bool MakeMenuBar() {
        SHMENUBARINFO info;
        info.hwndParent = window;
        info.nToolBarId = IDR_MENU;
        info.hInstRes = ProgramInstance();
        if (!SHCreateMenuBar(info)) {
            return false;
        }
        menuBar = info.hwndMB;
        const std::span<const TBBUTTON> buttons = ProgramToolbarButtons();
        return CommandBar_AddBitmap(menuBar, ProgramInstance(), IDB_TOOLBAR, kToolbarImageCount, 16,
                                    16) == 0 &&
               SendMessage(menuBar, TB_ADDBUTTONSW, buttons.size(),
                           reinterpret_cast<LPARAM>(buttons.data())) == 1;
    }
};

// The toolbar as the display last saw it: "command:image:enabled", with
// "|" for separators.
std::vector<std::string> ShownToolbar(const RecordingDisplaySink& sink, HWND menuBar) {
    std::vector<std::string> shown;
    // With no ShownMenuBar recorded for this bar the list stays empty, so a later expectation
    // fails instead of reading a missing record.
    const std::optional<ShownMenuBar> bar = sink.LatestAs<ShownMenuBar>(menuBar);
    if (!bar.has_value()) {
        return shown;
    }
    for (const ShownToolbarButton& button : bar->toolbarButtons) {
        if (button.separator) {
            shown.push_back("|");
        } else {
            // A button with command 321, image name Back and enabled set gives "321:Back:on".
            shown.push_back(std::to_string(button.command) + ":" + WideToUtf8(button.imageName) +
                            (button.enabled ? ":on" : ":off"));
        }
    }
    return shown;
}

TEST(MenuBar, ShowsTheToolsMenuAndTheToolbarAsTheyAreSwitched) {
    const RecordingDisplaySink sink;
    MainWindow main;
    ASSERT_TRUE(main.MakeMenuBar());
    const std::optional<ShownMenuBar> bar = sink.LatestAs<ShownMenuBar>(main.menuBar);
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(sink.Latest(main.menuBar)->parent, main.window);
    ASSERT_EQ(bar->menuButtons.size(), 1u);
    EXPECT_EQ(bar->menuButtons[0].text, u"Tools");
    EXPECT_EQ(bar->menuButtons[0].command, IDM_TOOLS);
    std::vector<std::string> items;
    // Separators become "-" and other items "command text", so one list checks both order and ids.
    for (const ShownMenuItem& item : bar->menuButtons[0].items) {
        items.push_back(
            item.separator ? "-" : std::to_string(item.command) + " " + WideToUtf8(item.text));
    }
    EXPECT_THAT(items, ElementsAre("40004 Import Pqa File...", "40005 Remove Pqa File", "-",
                                   "40006 Settings...", "40003 Help"));

    // Right after creation only the list page button is enabled.
    EXPECT_THAT(ShownToolbar(sink, main.menuBar),
                ElementsAre("|", "320:List page:on", "321:Back:off", "322:Forward:off", "|",
                            "323:Stop:off"));

    // A request thread switches the stop button while the main thread pumps.
    RunOnOtherThreadWhilePumping([&] {
        // Sent from a thread that does not own the bar, so it is answered only because the main
        // thread is pumping; MAKELPARAM(1, 0) is 1, the same flag the direct sends below pass.
        EXPECT_EQ(SendMessage(main.menuBar, TB_ENABLEBUTTON, IDM_STOP, MAKELPARAM(1, 0)), 1);
    });
    EXPECT_EQ(SendMessage(main.menuBar, TB_ENABLEBUTTON, IDM_BACK, 1), 1);
    EXPECT_EQ(SendMessage(main.menuBar, TB_ENABLEBUTTON, IDM_LIST_PAGE, 0), 1);
    EXPECT_THAT(ShownToolbar(sink, main.menuBar),
                ElementsAre("|", "320:List page:off", "321:Back:on", "322:Forward:off", "|",
                            "323:Stop:on"));
    EXPECT_EQ(SendMessage(main.menuBar, TB_ENABLEBUTTON, 999, 1), 0);
}

TEST(MenuBar, PassesOnOnlyTheCommandsItOffers) {
    MainWindow main;
    ASSERT_TRUE(main.MakeMenuBar());
    SendMessage(main.menuBar, TB_ENABLEBUTTON, IDM_BACK, 1);
    for (const uint32_t command :
         {IDM_LIST_PAGE, IDM_BACK, IDM_FORWARD, IDM_STOP, IDM_SETTINGS, IDM_HELP, 0u, 12345u}) {
        // The commands mix enabled buttons, disabled ones, Tools menu items and ids the bar does
        // not offer.
        PostUserInput(main.menuBar, WM_COMMAND, command, 0);
    }
    MSG msg;
    while (PeekMessage(msg, PM_REMOVE)) {
        DispatchMessage(msg);
    }
    // Forward and Stop are still disabled, so they are dropped along with 0 and 12345.
    EXPECT_THAT(main.commands, ElementsAre(IDM_LIST_PAGE, IDM_BACK, IDM_SETTINGS, IDM_HELP));

    // Nothing reaches a disabled window through its bar.
    main.commands.clear();
    EnableWindow(main.window, false);
    EXPECT_FALSE(PostUserInput(main.menuBar, WM_COMMAND, IDM_LIST_PAGE, 0));
    EXPECT_TRUE(main.commands.empty());
}

TEST(MenuBar, CarriesTheStatusLabelOnTopOfItsButtons) {
    const RecordingDisplaySink sink;
    MainWindow main;
    ASSERT_TRUE(main.MakeMenuBar());
    // A child of the bar at x 132, y 2 in the bar's coordinates, 100 wide and 17 high.
    const HWND label = CreateWindow(WC_STATIC, u"", WS_CHILD | WS_VISIBLE | SS_LEFT, 132, 2, 100,
                                    17, main.menuBar, 0, nullptr);
    ASSERT_NE(label, nullptr);
    // SWP_NOMOVE | SWP_NOSIZE keep the creation position and size, so only the move to the top of
    // the bar's children takes effect.
    EXPECT_TRUE(SetWindowPos(label, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(SetWindowText(label, u"1.2 KB"));
    const std::optional<ShownWindow> shown = sink.Latest(label);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->Kind(), ShownKind::Static);
    EXPECT_EQ(shown->parent, main.menuBar);
    EXPECT_EQ(shown->text, u"1.2 KB");
    // Left, top, right, bottom: 132 + 100 = 232 and 2 + 17 = 19.
    EXPECT_EQ(shown->box, (RECT{132, 2, 232, 19}));
}

TEST(MenuBar, RefusesMissingResourcesAndTooManyButtons) {
    MainWindow main;
    SHMENUBARINFO info;
    info.hwndParent = main.window;
    // No menu resource answers to 999, so creation fails and must leave hwndMB null.
    info.nToolBarId = 999;
    info.hInstRes = ProgramInstance();
    EXPECT_FALSE(SHCreateMenuBar(info));
    EXPECT_EQ(info.hwndMB, nullptr);

    ASSERT_TRUE(main.MakeMenuBar());
    // Bitmap 107 is 84 pixels wide: five pictures at most.
    EXPECT_EQ(CommandBar_AddBitmap(main.menuBar, ProgramInstance(), IDB_TOOLBAR, 6, 16, 16), -1);
    EXPECT_EQ(CommandBar_AddBitmap(main.menuBar, ProgramInstance(), 999, 1, 16, 16), -1);
    // These come on top of the buttons MakeMenuBar already added, which goes past the limit, so
    // the call returns 0.
    const std::vector<TBBUTTON> many(kMaxToolbarButtons, TBBUTTON{});
    EXPECT_EQ(SendMessage(main.menuBar, TB_ADDBUTTONSW, many.size(),
                          reinterpret_cast<LPARAM>(many.data())),
              0);
    // A count of zero is refused the same way, even with a valid array.
    EXPECT_EQ(SendMessage(main.menuBar, TB_ADDBUTTONSW, 0, reinterpret_cast<LPARAM>(many.data())),
              0);
}

}  // namespace
}  // namespace orvella
