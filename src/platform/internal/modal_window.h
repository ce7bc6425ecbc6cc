#pragma once

// What dialogs and message boxes share: their end and their loop. For the
// platform's own sources only.

#include <cstdint>

#include "platform/internal/window_state.h"

namespace orvella {

class ModalState : public WindowState {
  public:
    bool ended = false;
    intptr_t result = 0;
};

// Makes a hidden top-level window of the class for a modal state, owned by
// `owner`, with the state attached, and reports it; null when it cannot be
// made.
HWND MakeModalWindow(WideStringView className, WideStringView caption, uint32_t style,
                     const RECT& box, HWND owner, std::shared_ptr<ModalState> state);

// Disables the top-level window of `owner`, shows the window and handles
// the thread's messages until EndDialog or the window's end, then enables
// the owner again (if it was enabled), destroys the window and returns the
// result (0 when the window went without EndDialog, or WM_QUIT came, which
// is posted again).
intptr_t RunModal(HWND window, HWND owner);

// Wakes the loop of a modal window that is destroyed before it ended, which
// may be waiting for a posted message; called from its WM_DESTROY.
void WakeModalLoop(HWND window);

// SHInitDialog's part: the shell's OK button on the dialog's caption, and
// the whole screen for it. False for a window that is no dialog of the
// calling thread.
bool SetDialogShellLayout(HWND dialog, bool okButton, bool fullScreen);

}  // namespace orvella
