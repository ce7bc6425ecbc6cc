#pragma once

#include <string>

namespace orvella {

// Whether the program shows its screen in the user's browser by itself
// (the default) or only prints the address (--no-browser).
enum class BrowserChoice { Open, DontOpen };

// The program that opens an address in the user's preferred browser.
inline constexpr const char* kBrowserOpener = "xdg-open";

// Opens the screen in the user's browser without putting its address on a
// command line: the address carries the screen's access token, and a
// process's arguments are readable by every user of the machine while it
// runs. The address goes into a small page of mode 0600 in a directory only
// this user may enter ($XDG_RUNTIME_DIR/orvella, made 0700, or a fresh 0700
// directory under the system's temporary directory when XDG_RUNTIME_DIR
// names none), and the opener is given the page's file: URL; the page sends
// the browser on to the address. The page (and a directory made for it
// alone) is removed when the launcher goes, so it lives as long as the
// program's screen.
//
//   BrowserLauncher browser;
//   browser.Open(server.Address(), noBrowser ? BrowserChoice::DontOpen : BrowserChoice::Open);
class BrowserLauncher {
  public:
    explicit BrowserLauncher(std::string opener = kBrowserOpener);
    ~BrowserLauncher();
    BrowserLauncher(const BrowserLauncher&) = delete;
    BrowserLauncher& operator=(const BrowserLauncher&) = delete;

    // Writes the page for `address` (once; again when the address changes)
    // and runs the opener (looked up on PATH) with the page's URL as its one
    // argument, directly, with no shell between: standard input and output
    // on /dev/null, standard error kept, and none of this process's other
    // descriptors (the display server's sockets must not live on in a
    // browser that outlives the program). Returns at once: a thread of its
    // own waits for the opener and notes a failure on the debug channel.
    //
    // True when `choice` is DontOpen (nothing is written), or the opener was
    // started; false when the page cannot be written or the opener cannot be
    // started (not installed, say), in which case the caller still has the
    // address to print.
    bool Open(const std::string& address, BrowserChoice choice);

    // The page's path; empty before the first Open that wrote it.
    const std::string& PagePath() const { return page_; }

  private:
    bool WritePage(const std::string& address);
    bool MakeDirectory();
    void RemovePage();

    std::string opener_;
    std::string directory_;
    bool ownDirectory_ = false;  // made for this launcher: removed with the page
    std::string page_;
    std::string pageAddress_;
};

// The page that sends the browser on to `address`: a refresh in its head, a
// script that replaces itself in the history, and a link for a browser that
// does neither. The address is escaped for HTML.
std::string ForwardingPage(const std::string& address);

}  // namespace orvella
