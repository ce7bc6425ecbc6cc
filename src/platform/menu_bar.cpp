/*
 * Implements the shell's menu bar window. SHCreateMenuBar reads the menu bar and menu resources
 * into a MenuBarState, creates the child window, attaches the state and may add a bitmap through
 * TB_ADDBITMAP. MenuBarProcedure routes toolbar messages to AddBitmap, AddButtons and
 * EnableButton, which edit that shared state and call ReportWindow after a change, and Describe
 * copies the state into a ShownMenuBar. WM_COMMAND from the display goes to PassOnCommand, which
 * forwards only commands the bar offers. Every message needs the attached state, since without it
 * the procedure falls back to DefWindowProc.
 */
#include "platform/menu_bar.h"

#include <new>
#include <vector>

#include "platform/internal/system_classes.h"
#include "platform/internal/window_state.h"
#include "platform/last_error.h"
#include "platform/message_queue.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

class MenuBarState final : public WindowState {
  public:
    void Describe(ShownWindow& shown) const override {
        ShownMenuBar& bar = shown.fields.emplace<ShownMenuBar>();
        bar.menuButtons = menuButtons;
        bar.toolbarButtons.reserve(buttons.size());
        for (const TBBUTTON& button : buttons) {
            ShownToolbarButton& out = bar.toolbarButtons.emplace_back();
            out.command = static_cast<uint32_t>(button.idCommand);
            out.separator = (button.fsStyle & TBSTYLE_SEP) != 0;
            out.enabled = (button.fsState & TBSTATE_ENABLED) != 0;
            // A separator, a negative index or an index not yet added leaves the image unset: with
            // 4 images added, iBitmap 4 shows none.
            if (!out.separator && button.iBitmap >= 0 &&
                static_cast<size_t>(button.iBitmap) < images.size()) {
                out.image = button.iBitmap;
                out.imageName = images[static_cast<size_t>(button.iBitmap)];
            }
        }
    }

    // The button with the command, separators aside; null when there is none.
    TBBUTTON* ToolbarButton(uint32_t command) {
        for (TBBUTTON& button : buttons) {
            if ((button.fsStyle & TBSTYLE_SEP) == 0 &&
                static_cast<uint32_t>(button.idCommand) == command) {
                return &button;
            }
        }
        return nullptr;
    }

    bool InEnabledMenu(uint32_t command) const {
        for (const ShownMenuButton& menuButton : menuButtons) {
            if (!menuButton.enabled) {
                continue;
            }
            for (const ShownMenuItem& item : menuButton.items) {
                if (!item.separator && item.command == command) {
                    return true;
                }
            }
        }
        return false;
    }

    // menuButtons is filled once from the resource; images holds picture names indexed by a
    // button's iBitmap; buttons keeps toolbar buttons in the order they were added.
    std::vector<ShownMenuButton> menuButtons;
    std::vector<WideString> images;
    std::vector<TBBUTTON> buttons;
};

// The buttons of the menu bar resource, with the items of the popups they
// open; false when a resource they name is missing.
bool LoadMenuButtons(HINSTANCE instance, uint32_t menuBarId, MenuBarState& state) {
    // Both resources are looked up before anything is added, so a false return leaves the state
    // empty.
    const MenuBarResource* menuBar = FindMenuBar(instance, menuBarId);
    if (menuBar == nullptr) {
        return false;
    }
    const MenuResource* menu = FindMenu(instance, menuBar->menuId);
    if (menu == nullptr) {
        return false;
    }
    for (const MenuBarButton& button : menuBar->buttons) {
        ShownMenuButton& out = state.menuButtons.emplace_back();
        out.command = button.command;
        out.enabled = (button.state & TBSTATE_ENABLED) != 0;
        if (const StringResource* caption = FindString(instance, button.captionString)) {
            out.text = WideString(caption->text);
        }
        // A button whose menuItem lies beyond the menu keeps its place, with no popup items.
        if (button.menuItem >= menu->items.size()) {
            continue;
        }
        for (const MenuItem& item : menu->items[button.menuItem].popup) {
            const bool separator = (item.flags & MF_SEPARATOR) != 0;
            out.items.push_back(ShownMenuItem{separator ? 0 : item.id,
                                              separator ? WideString() : WideString(item.text),
                                              separator});
        }
    }
    return true;
}

LRESULT AddBitmap(HWND bar, MenuBarState& state, WPARAM count, LPARAM lParam) {
    const auto* bitmap = reinterpret_cast<const TBADDBITMAP*>(lParam);
    const BitmapResource* resource =
        bitmap == nullptr ? nullptr : FindBitmap(bitmap->hInst, bitmap->nID);
    // The bitmap holds width / kToolbarImageSize pictures: a 64-wide bitmap holds 4, so asking for
    // 5, or for 0, answers -1 and adds nothing.
    if (resource == nullptr || count == 0 ||
        count > static_cast<WPARAM>(resource->width / kToolbarImageSize)) {
        return -1;
    }
    const size_t first = state.images.size();
    for (size_t index = 0; index < count; ++index) {
        // Pictures beyond the resource's named cells get an empty name but still take an index.
        state.images.push_back(index < resource->cells.size() ? WideString(resource->cells[index])
                                                              : WideString());
    }
    ReportWindow(bar);
    // The index the first new picture got: with 4 images already added, the next call answers 4.
    return static_cast<LRESULT>(first);
}

LRESULT AddButtons(HWND bar, MenuBarState& state, WPARAM count, LPARAM lParam) {
    const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
    // Each successful add keeps the total at kMaxToolbarButtons or less, so the subtraction cannot
    // wrap; with 60 held, a count of 5 exceeds the 4 left and adds nothing.
    if (buttons == nullptr || count == 0 || count > kMaxToolbarButtons - state.buttons.size()) {
        return 0;
    }
    state.buttons.insert(state.buttons.end(), buttons, buttons + count);
    ReportWindow(bar);
    return 1;
}

LRESULT EnableButton(HWND bar, MenuBarState& state, WPARAM command, LPARAM lParam) {
    const bool enable = LOWORD(static_cast<uintptr_t>(lParam)) != 0;
    bool found = false;
    bool changed = false;
    // A toolbar button and every menu bar button with the command change together; found is set by
    // either kind.
    if (TBBUTTON* button = state.ToolbarButton(static_cast<uint32_t>(command))) {
        found = true;
        const uint8_t newState =
            enable ? (button->fsState | TBSTATE_ENABLED) : (button->fsState & ~TBSTATE_ENABLED);
        changed = newState != button->fsState;
        button->fsState = newState;
    }
    for (ShownMenuButton& menuButton : state.menuButtons) {
        if (menuButton.command == command) {
            found = true;
            changed = changed || menuButton.enabled != enable;
            menuButton.enabled = enable;
        }
    }
    // Reports only on a real change, so enabling an already enabled button reports nothing.
    if (changed) {
        ReportWindow(bar);
    }
    return found ? 1 : 0;
}

// A pick or press from the user: passed on when the bar offers the command.
void PassOnCommand(HWND bar, MenuBarState& state, uint32_t command) {
    const TBBUTTON* button = state.ToolbarButton(command);
    // A disabled toolbar button still lets the command through when an enabled menu lists it.
    const bool offered = (button != nullptr && (button->fsState & TBSTATE_ENABLED) != 0) ||
                         state.InEnabledMenu(command);
    if (offered) {
        // Sent synchronously to the parent, with notification code 0 in the high word and the bar
        // as lParam.
        SendMessage(GetParent(bar), WM_COMMAND, MAKEWPARAM(command, 0),
                    reinterpret_cast<LPARAM>(bar));
    }
}

}  // namespace

LRESULT MenuBarProcedure(HWND bar, uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto state = WindowStateOf<MenuBarState>(bar);
    if (state == nullptr) {
        return DefWindowProc(bar, message, wParam, lParam);
    }
    try {
        switch (message) {
            case TB_ADDBITMAP:
                return AddBitmap(bar, *state, wParam, lParam);
            case TB_ADDBUTTONSW:
                return AddButtons(bar, *state, wParam, lParam);
            case TB_ENABLEBUTTON:
                return EnableButton(bar, *state, wParam, lParam);
            case WM_COMMAND:
                PassOnCommand(bar, *state, LOWORD(wParam));
                return 0;
            default:
                return DefWindowProc(bar, message, wParam, lParam);
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        // Each failure answers what its message answers on failure: -1 for TB_ADDBITMAP, 0 for the
        // rest.
        return message == TB_ADDBITMAP ? -1 : 0;
    }
}

bool SHCreateMenuBar(SHMENUBARINFO& info) {
    RECT parentBox;
    if (!GetWindowRect(info.hwndParent, parentBox)) {
        return false;
    }
    std::shared_ptr<MenuBarState> state;
    try {
        state = std::make_shared<MenuBarState>();
        // With SHCMBF_EMPTYBAR no resource is read and the bar starts with no menu buttons.
        if ((info.dwFlags & SHCMBF_EMPTYBAR) == 0 &&
            !LoadMenuButtons(info.hInstRes, info.nToolBarId, *state)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // At the foot of the screen, in the parent's terms.
    const HWND bar = CreateWindow(kMenuBarClass, u"", WS_CHILD | WS_VISIBLE, -parentBox.left,
                                  kScreenHeight - kMenuBarHeight - parentBox.top, kScreenWidth,
                                  kMenuBarHeight, info.hwndParent, 0, nullptr);
    if (bar == nullptr) {
        return false;
    }
    // The state is attached before the first report and before TB_ADDBITMAP, both of which need
    // it; when attaching fails the window is destroyed, so no bar without state is left.
    if (!AttachWindowState(bar, std::move(state))) {
        DestroyWindow(bar);
        return false;
    }
    ReportWindow(bar);
    // The bitmap's answer is not checked: a bitmap that cannot be added still leaves a created
    // bar.
    if (info.nBmpId != 0) {
        CommandBar_AddBitmap(bar, info.hInstRes, info.nBmpId, info.cBmpImages, kToolbarImageSize,
                             kToolbarImageSize);
    }
    info.hwndMB = bar;
    return true;
}

int32_t CommandBar_AddBitmap(HWND menuBar, HINSTANCE instance, uint32_t bitmapId,
                             int32_t imageCount, int32_t imageWidth, int32_t imageHeight) {
    // A zero or negative count is refused here, before it becomes an unsigned WPARAM.
    if (imageWidth != kToolbarImageSize || imageHeight != kToolbarImageSize || imageCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // The record lives on this stack frame; SendMessage returns only once the bar's procedure has
    // answered, so the pointer stays valid while it is read.
    const TBADDBITMAP bitmap{instance, bitmapId};
    return static_cast<int32_t>(SendMessage(menuBar, TB_ADDBITMAP, static_cast<WPARAM>(imageCount),
                                            reinterpret_cast<LPARAM>(&bitmap)));
}

}  // namespace orvella
