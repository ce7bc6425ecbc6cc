/*
 * Implements the modal message box. MessageBox checks the owner, builds a MessageBoxState from the
 * type's low four bits (buttons) and next four bits (icon), and hands it to MakeModalWindow and
 * RunModal, whose result becomes the answer. MessageBoxProcedure ends the dialog with a listed
 * answer, or with escapeAnswer on WM_CLOSE or on an IDCANCEL the box does not list.
 */
#include "platform/message_box.h"

#include <new>
#include <vector>

#include "platform/internal/modal_window.h"
#include "platform/internal/system_classes.h"
#include "platform/last_error.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// For example MB_YESNO | MB_ICONQUESTION is 0x24: 0x04 picks Yes and No, 0x20 the question icon.
constexpr uint32_t kButtonMask = 0x0F;
constexpr uint32_t kIconMask = 0xF0;

class MessageBoxState final : public ModalState {
  public:
    void Describe(ShownWindow& shown) const override {
        ShownMessageBox& box = shown.fields.emplace<ShownMessageBox>();
        box.message = message;
        box.answers = answers;
        box.icon = icon;
    }

    bool Answers(uint32_t id) const {
        for (const ShownAnswer& answer : answers) {
            if (answer.id == id) {
                return true;
            }
        }
        return false;
    }

    WideString message;
    std::vector<ShownAnswer> answers;
    ShownIcon icon = ShownIcon::None;
    // The answer for Escape, WM_CLOSE and an unlisted IDCANCEL; SetAnswers sets it for each known
    // type.
    uint32_t escapeAnswer = IDOK;
};

// The answers of the button type, in the order shown; false for a type not
// known here.
bool SetAnswers(MessageBoxState& state, uint32_t type) {
    switch (type & kButtonMask) {
        case MB_OK:
            state.answers = {{IDOK, u"OK"}};
            state.escapeAnswer = IDOK;
            return true;
        case MB_OKCANCEL:
            state.answers = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
            state.escapeAnswer = IDCANCEL;
            return true;
        case MB_YESNOCANCEL:
            state.answers = {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
            state.escapeAnswer = IDCANCEL;
            return true;
        case MB_YESNO:
            state.answers = {{IDYES, u"Yes"}, {IDNO, u"No"}};
            state.escapeAnswer = IDNO;
            return true;
        // Button values 0x02 and 0x05 to 0x0F fall here.
        default:
            return false;
    }
}

ShownIcon IconOf(uint32_t type) {
    switch (type & kIconMask) {
        case MB_ICONHAND:
            return ShownIcon::Error;
        case MB_ICONQUESTION:
            return ShownIcon::Question;
        case MB_ICONEXCLAMATION:
            return ShownIcon::Warning;
        case MB_ICONASTERISK:
            return ShownIcon::Information;
        // Icon bits other than the four cases, 0x50 to 0xF0, show no icon rather than failing.
        default:
            return ShownIcon::None;
    }
}

}  // namespace

LRESULT MessageBoxProcedure(HWND box, uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto state = WindowStateOf<MessageBoxState>(box);
    if (state == nullptr) {
        return DefWindowProc(box, message, wParam, lParam);
    }
    switch (message) {
        case WM_COMMAND: {
            // Only the low word is the button id; the notification code in the high word is
            // ignored.
            const uint32_t id = LOWORD(wParam);
            if (state->Answers(id)) {
                EndDialog(box, id);
            } else if (id == IDCANCEL) {
                EndDialog(box, state->escapeAnswer);
            }
            return 0;
        }
        case WM_CLOSE:
            EndDialog(box, state->escapeAnswer);
            return 0;
        case WM_DESTROY:
            WakeModalLoop(box);
            return 0;
        default:
            return DefWindowProc(box, message, wParam, lParam);
    }
}

int MessageBox(HWND owner, WideStringView text, WideStringView caption, uint32_t type) {
    // A null owner is allowed; a handle that is no window fails without setting the last error
    // here.
    if (owner != nullptr && !IsWindow(owner)) {
        return 0;
    }
    std::shared_ptr<MessageBoxState> state;
    try {
        state = std::make_shared<MessageBoxState>();
        if (!SetAnswers(*state, type)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        state->message = WideString(text);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Outside the try, since picking the icon allocates nothing.
    state->icon = IconOf(type);
    // The room it may take; the display sizes it to its text.
    const RECT place{0, kTaskBarHeight, kScreenWidth, kScreenHeight - kMenuBarHeight};
    const HWND box = MakeModalWindow(kMessageBoxClass, caption.empty() ? u"Error" : caption,
                                     WS_POPUP | WS_CAPTION, place, owner, std::move(state));
    // A box that cannot be made answers 0, like the other failures.
    return box == nullptr ? 0 : static_cast<int>(RunModal(box, owner));
}

}  // namespace orvella
