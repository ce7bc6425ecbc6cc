#pragma once

#include <cstdint>

#include "platform/window.h"

namespace orvella {

// The request of the file-open dialog, with the fields the program uses.
// The display shows the browser's own file chooser; the chosen file's bytes
// become a private copy (private_uploads.h), whose path is written to
// lpstrFile. Fields the dialog does not use are left as they are.
struct OPENFILENAME {
    uint32_t lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    // Pairs of zero-terminated texts, a description and a pattern
    // ("Web Cliping App(*.pqa)\0*.pqa\0"), ended by an empty text.
    const char16_t* lpstrFilter = nullptr;
    // The pair shown first, counted from 1.
    uint32_t nFilterIndex = 0;
    // The caller's buffer of nMaxFile UTF-16 units: the initial file name
    // on entry, the chosen path with its terminating zero on return.
    char16_t* lpstrFile = nullptr;
    uint32_t nMaxFile = 0;
    // Null for the default directory and title.
    const char16_t* lpstrInitialDir = nullptr;
    const char16_t* lpstrTitle = nullptr;
    uint32_t Flags = 0;
};

// The chosen path's directory must exist.
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
// The chosen file must exist.
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;

// Shows the file-open dialog modal over the owner's top-level window (see
// DialogBox: the owner takes no input meanwhile, the thread's messages are
// handled) until the user picks a file or cancels. True with the path of the
// private copy of the chosen file, zero-terminated, in lpstrFile; false when
// the user cancelled (Escape, the dialog's Cancel), WM_QUIT ended it, or the
// request is unusable: no request or buffer, a wrong lStructSize or an owner
// that is no window (ERROR_INVALID_PARAMETER).
bool GetOpenFileName(OPENFILENAME* request);

// What the display sends the dialog (kind FileChooser) once the user's file
// is uploaded: SendUserInput(dialog, WM_FILE_CHOSEN, 0, path), `path` the
// zero-terminated UTF-16 path of the upload. The dialog takes it, answers 1
// and ends, when the path with its zero fits the caller's buffer and names a
// regular file among this process's uploads; it answers 0 to any other path.
// Above the program's range of messages.
inline constexpr uint32_t WM_FILE_CHOSEN = 0xC002;

}  // namespace orvella
