#pragma once

#include <cstdint>

#include "platform/window.h"

namespace orvella {

// The handheld shell's help for dialogs and for the input panel. There is no
// input panel here, so setting changes need no answer.

inline constexpr uint32_t SHIDIM_FLAGS = 0x0001;
inline constexpr uint32_t SHIDIF_DONEBUTTON = 0x0001;
inline constexpr uint32_t SHIDIF_SIZEDLG = 0x0002;
inline constexpr uint32_t SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
inline constexpr uint32_t SHIDIF_SIPDOWN = 0x0008;
inline constexpr uint32_t SHIDIF_FULLSCREENNOMENUBAR = 0x0010;

struct SHINITDLGINFO {
    uint32_t dwMask = SHIDIM_FLAGS;
    HWND hDlg = nullptr;
    uint32_t dwFlags = 0;
};

// Sets a dialog up, from its WM_INITDIALOG: SHIDIF_DONEBUTTON puts the
// shell's OK button on its caption (it gives WM_COMMAND with IDOK, see
// display_sink.h), SHIDIF_SIZEDLGFULLSCREEN and SHIDIF_FULLSCREENNOMENUBAR
// make it fill the screen between the task bar and the menu bar. False for a
// window that is no dialog of the calling thread.
bool SHInitDialog(const SHINITDLGINFO& info);

// What the shell keeps for a window between setting changes.
struct SHACTIVATEINFO {
    uint32_t cbSize = sizeof(SHACTIVATEINFO);
    HWND hwndLastFocus = nullptr;
    uint32_t flags = 0;
};

// The shell's answer to WM_SETTINGCHANGE: nothing to adjust here; true for a
// window.
bool SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO& info);

}  // namespace orvella
