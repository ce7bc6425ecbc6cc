#pragma once

#include <string>

namespace orvella {

// Whether the program shows its screen in the user's browser by itself
// (the default) or only prints the address (--no-browser).
enum class BrowserChoice { Open, DontOpen };

// The program that opens an address in the user's preferred browser.
inline constexpr const char* kBrowserOpener = "xdg-open";

// Runs `opener` (looked up on PATH) with `address` as its one argument,
// directly, with no shell between: standard input and output on /dev/null,
// standard error kept, and none of this process's other descriptors (the
// display server's sockets must not live on in a browser that outlives the
// program). Returns at once: a thread of its own waits for the opener and
// notes a failure on the debug channel.
//
// True when `choice` is DontOpen, or the opener was started; false when it
// could not be started (not installed, say), in which case the caller still
// has the address to print.
//
//   OpenBrowser(server.Address(), noBrowser ? BrowserChoice::DontOpen : BrowserChoice::Open);
bool OpenBrowser(const std::string& address, BrowserChoice choice,
                 const std::string& opener = kBrowserOpener);

}  // namespace orvella
