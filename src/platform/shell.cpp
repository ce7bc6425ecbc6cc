/*
 * Maps the shell's dialog setup onto the platform's dialog layout, and answers setting changes
 * with a window check only.
 */
#include "platform/shell.h"

#include "platform/internal/modal_window.h"

namespace orvella {

bool SHInitDialog(const SHINITDLGINFO& info) {
    const bool fullScreen =
        (info.dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) != 0;
    return SetDialogShellLayout(info.hDlg, (info.dwFlags & SHIDIF_DONEBUTTON) != 0, fullScreen);
}

bool SHHandleWMSettingChange(HWND window, WPARAM, LPARAM, SHACTIVATEINFO&) {
    return IsWindow(window);
}

}  // namespace orvella
