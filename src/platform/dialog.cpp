/*
 * Builds modal dialogs from templates and runs them. MakeDialog makes a hidden top-level window
 * with a DialogState attached, through MakeModalWindow, and then its controls as children.
 * DialogBoxParam sends WM_INITDIALOG and hands the window to RunModal, which disables the owner's
 * top-level window and handles the thread's messages until the shared ModalState is marked ended
 * or the window is gone. EndDialog sets that state's ended flag and result and posts WM_NULL so
 * that a waiting GetMessage returns; WM_DESTROY does the same through WakeModalLoop.
 */
#include "platform/dialog.h"

#include <new>
#include <vector>

#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/internal/modal_window.h"
#include "platform/internal/system_classes.h"
#include "platform/internal/window_registry.h"
#include "platform/last_error.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// Per-dialog state attached to the window; Describe copies the flags and font to the display on
// every report, so changes to them reach the display only when the dialog is reported again.
class DialogState final : public ModalState {
  public:
    void Describe(ShownWindow& shown) const override {
        ShownDialog& dialog = shown.fields.emplace<ShownDialog>();
        dialog.okButton = okButton;
        dialog.fullScreen = fullScreen;
        dialog.fontName = fontName;
        dialog.fontSize = fontSize;
    }

    DialogProcedure procedure = nullptr;
    WideString fontName;
    uint16_t fontSize = 0;
    bool okButton = false;
    bool fullScreen = false;
};

// Both button kinds share WC_BUTTON and differ only in the style StyleOf gives them; the return
// after the switch covers a value outside the enumeration.
WideStringView ClassOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Static:
            return WC_STATIC;
        case ControlKind::Edit:
            return WC_EDIT;
        case ControlKind::PushButton:
        case ControlKind::AutoRadioButton:
            return WC_BUTTON;
        case ControlKind::MonthCalendar:
            return MONTHCAL_CLASS;
        case ControlKind::DateTimePicker:
            return DATETIMEPICK_CLASS;
    }
    return WC_STATIC;
}

// The control's style as it is made: the button type its kind says, and
// always a visible child.
uint32_t StyleOf(const DialogControl& control) {
    uint32_t style = control.style | WS_CHILD | WS_VISIBLE;
    if (control.kind == ControlKind::AutoRadioButton) {
        // Whatever button type the template named is replaced, so this kind always yields an auto
        // radio button.
        style = (style & ~BS_TYPEMASK) | BS_AUTORADIOBUTTON;
    } else if (control.kind == ControlKind::PushButton &&
               (style & BS_TYPEMASK) != BS_DEFPUSHBUTTON) {
        // A push button keeps BS_DEFPUSHBUTTON; any other type in the template is cleared from the
        // type bits.
        style &= ~BS_TYPEMASK;
    }
    return style;
}

HWND TopLevelOf(HWND window) {
    // Follows GetParent until it answers null and returns the last window reached, which is the
    // argument itself when it has no parent.
    for (HWND parent = GetParent(window); parent != nullptr; parent = GetParent(window)) {
        window = parent;
    }
    return window;
}

// True also when window is ancestor itself; a null window gives false.
bool IsSelfOrDescendant(HWND ancestor, HWND window) {
    for (; window != nullptr; window = GetParent(window)) {
        if (window == ancestor) {
            return true;
        }
    }
    return false;
}

// Makes the dialog window of the template, hidden, with its controls; null
// when any of it cannot be made.
HWND MakeDialog(const DialogTemplate& dialogTemplate, HWND owner, DialogProcedure procedure) {
    // Both allocations sit in the try block, so running out of memory ends as
    // ERROR_NOT_ENOUGH_MEMORY and not as an escaping exception.
    std::shared_ptr<DialogState> state;
    try {
        state = std::make_shared<DialogState>();
        state->fontName = WideString(dialogTemplate.fontName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    state->procedure = procedure;
    state->fontSize = dialogTemplate.fontSize;
    state->templateBox = dialogTemplate.box;

    const RECT pixels = DialogUnitsToPixels(dialogTemplate.box);
    const int32_t width = pixels.right - pixels.left;
    const int32_t height = pixels.bottom - pixels.top;
    int32_t x = pixels.left;
    // Template positions are shifted below the task bar, so a template origin of 0,0 lands on the
    // first row under it.
    int32_t y = kTaskBarHeight + pixels.top;
    if ((dialogTemplate.style & DS_CENTER) != 0) {
        // With DS_CENTER the box is centred across the screen and vertically in the band between
        // the task bar and the menu bar; for example, a dialog 200 wide on a screen 240 wide gets
        // x = (240 - 200) / 2 = 20.
        x = (kScreenWidth - width) / 2;
        y = kTaskBarHeight + (kScreenHeight - kTaskBarHeight - kMenuBarHeight - height) / 2;
    }
    // state is moved into the window here and is null in this function afterwards.
    const HWND dialog = MakeModalWindow(kDialogClass, dialogTemplate.caption, dialogTemplate.style,
                                        RECT{x, y, x + width, y + height}, owner, std::move(state));
    if (dialog == nullptr) {
        return nullptr;
    }

    for (const DialogControl& control : dialogTemplate.controls) {
        const RECT box = DialogUnitsToPixels(control.box);
        const HWND child =
            CreateWindow(ClassOf(control.kind), control.text, StyleOf(control), box.left, box.top,
                         box.right - box.left, box.bottom - box.top, dialog, control.id, nullptr);
        if (child == nullptr) {
            // One control that cannot be made destroys the whole dialog, so the caller never gets
            // a partly built one.
            DestroyWindow(dialog);
            return nullptr;
        }
        // Controls carrying state for this thread get their template box and are reported again so
        // that the display sees it.
        if (const auto childState = AnyWindowState(child)) {
            childState->templateBox = control.box;
            ReportWindow(child);
        }
    }
    return dialog;
}

}  // namespace

// A non-zero answer from the procedure is returned as it is; a zero answer, a missing procedure or
// a missing DialogState falls through to the handling below.
LRESULT DialogWindowProcedure(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto state = WindowStateOf<DialogState>(dialog);
    if (state != nullptr && state->procedure != nullptr) {
        const intptr_t handled = state->procedure(dialog, message, wParam, lParam);
        if (handled != 0) {
            return handled;
        }
    }
    switch (message) {
        case WM_CLOSE:
            // Closing becomes a Cancel click, so the procedure's IDCANCEL handling decides whether
            // EndDialog is called.
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        case WM_DESTROY:
            // Wakes RunModal so that its loop sees the window is gone and returns 0.
            WakeModalLoop(dialog);
            return 0;
        default:
            return DefWindowProc(dialog, message, wParam, lParam);
    }
}

HWND MakeModalWindow(WideStringView className, WideStringView caption, uint32_t style,
                     const RECT& box, HWND owner, std::shared_ptr<ModalState> state) {
    // The window is made hidden and without a parent whatever the style says; the owner lives only
    // in the registry record, and RunModal shows the window later.
    const HWND window =
        CreateWindow(className, caption, style & ~WS_VISIBLE, box.left, box.top,
                     box.right - box.left, box.bottom - box.top, nullptr, 0, nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    WindowRegistry::Instance().With(window,
                                    [&](WindowRecord& record) { record.ownerWindow = owner; });
    // The state is attached before the first report, so the display receives the dialog's fields
    // and not a plain main window.
    AttachWindowState(window, std::move(state));
    ReportWindow(window);
    return window;
}

void WakeModalLoop(HWND window) {
    const auto state = WindowStateOf<ModalState>(window);
    if (state != nullptr && !state->ended) {
        // A thread message with a null window is enough to make a blocked GetMessage return;
        // nothing is posted once ended is set.
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
}

intptr_t RunModal(HWND window, HWND owner) {
    const auto state = WindowStateOf<ModalState>(window);
    // Without a ModalState, EndDialog could never end this window, so it is destroyed at once and
    // 0 is returned.
    if (state == nullptr) {
        DestroyWindow(window);
        return 0;
    }
    const HWND root = owner == nullptr ? nullptr : TopLevelOf(owner);
    // The owner is disabled only when it is enabled and belongs to this thread; disableOwner keeps
    // that decision so that only a window this call disabled is enabled again.
    const bool disableOwner =
        root != nullptr && IsWindowEnabled(root) && GetWindowThreadId(root) == GetCurrentThreadId();
    if (disableOwner) {
        EnableWindow(root, false);
    }
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);

    MSG msg;
    while (!state->ended && IsWindow(window)) {
        if (!GetMessage(msg)) {
            // WM_QUIT ends the dialog but is posted again with its exit code, so the thread's
            // outer loop still sees it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // IsDialogMessage dispatches everything for the dialog and its controls itself, so only
        // other windows' messages are translated and dispatched here.
        if (!IsDialogMessage(window, msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    // Only EndDialog gives a result; a dialog destroyed or ended by WM_QUIT gives 0.
    const intptr_t result = state->ended ? state->result : 0;
    // Marking the state ended before DestroyWindow keeps WakeModalLoop, run from WM_DESTROY, from
    // posting a WM_NULL that nothing waits for.
    state->ended = true;
    if (disableOwner) {
        EnableWindow(root, true);
    }
    if (IsWindow(window)) {
        DestroyWindow(window);
    }
    if (root != nullptr && IsWindow(root) && GetWindowThreadId(root) == GetCurrentThreadId()) {
        SetForegroundWindow(root);
    }
    return result;
}

bool SetDialogShellLayout(HWND dialog, bool okButton, bool fullScreen) {
    const auto state = WindowStateOf<DialogState>(dialog);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    state->okButton = okButton;
    state->fullScreen = fullScreen;
    // Full screen fills the whole screen width and the band between the task bar and the menu bar.
    if (fullScreen) {
        // SetWindowPos reports the dialog.
        return SetWindowPos(dialog, HWND_TOP, 0, kTaskBarHeight, kScreenWidth,
                            kScreenHeight - kTaskBarHeight - kMenuBarHeight, SWP_NOZORDER);
    }
    // Without a move, the new flags need a report of their own to reach the display.
    ReportWindow(dialog);
    return true;
}

intptr_t DialogBoxParam(HINSTANCE instance, uint32_t templateId, HWND owner,
                        DialogProcedure procedure, LPARAM param) {
    if (owner != nullptr && !IsWindow(owner)) {
        return 0;
    }
    const DialogTemplate* dialogTemplate = FindDialogTemplate(instance, templateId);
    if (dialogTemplate == nullptr) {
        return -1;
    }
    const HWND dialog = MakeDialog(*dialogTemplate, owner, procedure);
    if (dialog == nullptr) {
        return -1;
    }
    const std::vector<HWND> controls = WindowRegistry::Instance().Children(dialog);
    const HWND firstControl = controls.empty() ? nullptr : controls.front();
    // Sent while the dialog is still hidden; the answer is ignored. wParam is null for a dialog
    // without controls.
    SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), param);
    return RunModal(dialog, owner);
}

intptr_t DialogBox(HINSTANCE instance, uint32_t templateId, HWND owner, DialogProcedure procedure) {
    return DialogBoxParam(instance, templateId, owner, procedure, 0);
}

bool EndDialog(HWND dialog, intptr_t result) {
    if (!IsWindow(dialog)) {
        return false;
    }
    if (GetWindowThreadId(dialog) != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const auto state = WindowStateOf<ModalState>(dialog);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // RunModal checks ended at the top of each loop turn, so the dialog closes once the current
    // message returns, and result becomes RunModal's answer.
    state->ended = true;
    state->result = result;
    // The loop may be waiting for a posted message, when this comes from a
    // message sent by another thread.
    PostMessage(dialog, WM_NULL, 0, 0);
    return true;
}

bool IsDialogMessage(HWND dialog, const MSG& msg) {
    if (msg.hwnd == nullptr || !IsSelfOrDescendant(dialog, msg.hwnd)) {
        return false;
    }
    // The key is not passed to the focused control; the click's lParam is the matching button, or
    // null when the dialog has no control with that id.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
        const uint32_t command = msg.wParam == VK_ESCAPE ? IDCANCEL : IDOK;
        const HWND button = WindowRegistry::Instance().ChildWithId(dialog, command);
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                    reinterpret_cast<LPARAM>(button));
        return true;
    }
    // Every other message for the dialog's tree is dispatched here, without TranslateMessage, and
    // counts as handled.
    DispatchMessage(msg);
    return true;
}

LRESULT SendDlgItemMessage(HWND dialog, uint32_t controlId, uint32_t message, WPARAM wParam,
                           LPARAM lParam) {
    const HWND control = GetDlgItem(dialog, controlId);
    return control == nullptr ? 0 : SendMessage(control, message, wParam, lParam);
}

uint32_t GetDlgItemText(HWND dialog, uint32_t controlId, std::span<char16_t> buffer) {
    const HWND control = GetDlgItem(dialog, controlId);
    if (control == nullptr) {
        // An empty buffer is left untouched; any other buffer gets an empty string.
        if (!buffer.empty()) {
            buffer[0] = u'\0';
        }
        return 0;
    }
    return GetWindowText(control, buffer);
}

bool SetDlgItemText(HWND dialog, uint32_t controlId, WideStringView text) {
    const HWND control = GetDlgItem(dialog, controlId);
    return control != nullptr && SetWindowText(control, text);
}

bool CheckRadioButton(HWND dialog, uint32_t firstId, uint32_t lastId, uint32_t checkId) {
    if (!IsWindow(dialog)) {
        return false;
    }
    // Buttons are matched by id, not position, so the range need not be contiguous; a checkId
    // outside the range leaves them all unchecked, and the answer is true even when no child falls
    // in the range.
    for (const HWND control : WindowRegistry::Instance().Children(dialog)) {
        const uint32_t id = GetDlgCtrlID(control);
        if (id >= firstId && id <= lastId) {
            SendMessage(control, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return true;
}

uint32_t IsDlgButtonChecked(HWND dialog, uint32_t controlId) {
    return static_cast<uint32_t>(SendDlgItemMessage(dialog, controlId, BM_GETCHECK, 0, 0));
}

}  // namespace orvella
