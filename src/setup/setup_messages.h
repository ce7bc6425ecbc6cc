#pragma once

// The messages setup shows the user.

namespace orvella::setup {

// Shows `text` with `caption` (null: the system's default caption) in a
// message box and returns when it is closed. When the environment variable
// ORVELLA_SETUP_MESSAGES names a file, the message is appended to that file
// as one line "caption<TAB>text" instead (the caption empty when null), so
// that an unattended run never waits on a box; when that file cannot be
// written, the box is shown after all.
void ShowSetupMessage(const char* caption, const char* text);

}  // namespace orvella::setup
