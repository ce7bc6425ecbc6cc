#pragma once

// What setup does: find the handheld's application manager through the
// registry and start it on the "install.ini" beside setup.

namespace orvella::setup {

// The exit codes of setup.
inline constexpr int kManagerStarted = 1;
inline constexpr int kManagerNotStarted = 0;

// Loads the window's title and class name, creates the hidden window, reads
// the application manager's path from the registry and starts it with its
// path and the installation file's path, each quoted. Every failure ends in
// the message "Unable to install the application" (caption "Error"); a
// missing registry entry is told first by a message of its own. The exit
// code for setup: kManagerStarted once the process was created,
// kManagerNotStarted otherwise.
int RunSetup();

}  // namespace orvella::setup
