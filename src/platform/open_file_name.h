#pragma once

#include <cstdint>

#include "platform/window.h"

namespace orvella {

// The request of the file-open dialog, with the fields the program uses.
// The display shows the browser's own file chooser; the chosen file's bytes
// become a private copy (private_uploads.h), whose path is written to
// lpstrFile.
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

}  // namespace orvella
