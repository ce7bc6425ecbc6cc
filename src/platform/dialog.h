#pragma once

#include <cstdint>
#include <span>

#include "platform/message_queue.h"
#include "platform/resources.h"
#include "platform/window.h"

namespace orvella {

// Modal dialogs made from the templates of a ResourceModule.
//
// A dialog procedure answers non-zero for a message it handled and 0 to
// leave it to the platform, which then treats it as DefWindowProc does
// (WM_CLOSE excepted: it becomes WM_COMMAND with IDCANCEL). Its answer to
// WM_INITDIALOG is not used.
using DialogProcedure = intptr_t (*)(HWND dialog, uint32_t message, WPARAM wParam, LPARAM lParam);

// The window class of dialogs.
inline constexpr char16_t kDialogClass[] = u"#32770";

// Command ids of the standard buttons and answers.
inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;
inline constexpr uint32_t IDYES = 6;
inline constexpr uint32_t IDNO = 7;

// Runs template `templateId` of `instance` as a modal dialog owned by
// `owner` (may be null) and returns the result given to EndDialog:
// 1. Makes the dialog, hidden, with the template's caption and its controls
//    in the template's order (the first is topmost), each with WS_CHILD and
//    WS_VISIBLE added to its style.
// 2. Sends WM_INITDIALOG to the procedure, wParam the first control, lParam
//    `param`.
// 3. Disables the owner's top-level window, shows the dialog and handles the
//    thread's messages, sent and posted, for every window, until the dialog
//    ends: network requests and the like go on meanwhile, while the user's
//    input to the owner is refused (user_input.h). Escape sends WM_COMMAND
//    with IDCANCEL to the dialog, Return WM_COMMAND with IDOK.
// 4. Enables the owner again, if it was enabled, destroys the dialog and
//    returns.
// Failures, as the handheld's platform reported them: 0 when `owner` is not
// a window; -1 when the template is missing (ERROR_RESOURCE_NAME_NOT_FOUND)
// or the dialog or a control cannot be made. A WM_QUIT taken while the
// dialog is open ends it with 0 and is posted again for the thread's own
// loop; a dialog destroyed without EndDialog returns 0 too.
intptr_t DialogBoxParam(HINSTANCE instance, uint32_t templateId, HWND owner,
                        DialogProcedure procedure, LPARAM param);
intptr_t DialogBox(HINSTANCE instance, uint32_t templateId, HWND owner, DialogProcedure procedure);

// Ends the modal dialog (or message box) with `result` once its procedure
// returns. Only on the dialog's own thread (ERROR_ACCESS_DENIED otherwise);
// false for a window that is no modal dialog (ERROR_INVALID_WINDOW_HANDLE).
bool EndDialog(HWND dialog, intptr_t result);

// The message handling of a dialog's loop: when `msg` is for the dialog or
// one of its controls, handles it (Escape and Return as above, everything
// else dispatched) and answers true; false for any other message.
bool IsDialogMessage(HWND dialog, const MSG& msg);

// Sends the message to the dialog's control `controlId`; 0 when there is no
// such control.
LRESULT SendDlgItemMessage(HWND dialog, uint32_t controlId, uint32_t message, WPARAM wParam,
                           LPARAM lParam);
// The control's text into `buffer`, zero-terminated and cut at a character
// boundary to fit; returns the number of code units before the zero, 0 when
// there is no such control.
uint32_t GetDlgItemText(HWND dialog, uint32_t controlId, std::span<char16_t> buffer);
// Sets the control's text with WM_SETTEXT, so that the control bounds it.
bool SetDlgItemText(HWND dialog, uint32_t controlId, WideStringView text);

// Checks the radio button `checkId` and unchecks the dialog's other buttons
// with ids from `firstId` to `lastId`.
bool CheckRadioButton(HWND dialog, uint32_t firstId, uint32_t lastId, uint32_t checkId);
// BM_GETCHECK of the dialog's button: BST_CHECKED or BST_UNCHECKED (also when
// there is no such button).
uint32_t IsDlgButtonChecked(HWND dialog, uint32_t controlId);

}  // namespace orvella
