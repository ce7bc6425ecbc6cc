#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/installed_callback.h"
#include "display/screen_state.h"

namespace orvella {

// The port the display listens on unless told otherwise.
inline constexpr uint16_t kDefaultDisplayPort = 8723;
// When the default port is taken (another program, a second viewer), the
// ports after it are tried, this many in all.
inline constexpr int kDefaultDisplayPortAttempts = 8;
// The largest body of one input action; a user's action is a few hundred
// bytes. It is counted as the body arrives, whatever its framing.
inline constexpr size_t kMaxDisplayInputBytes = 64 * 1024;

// The largest file the page may upload for the file-open dialog, counted as
// it arrives; a larger stated length is refused before the body is read.
// Application files are a few MiB.
inline constexpr uint64_t kMaxDisplayUploadBytes = 64u << 20;

struct DisplayOptions {
    // 0: any free port the system gives.
    uint16_t port = kDefaultDisplayPort;
    // How many ports from `port` on to try (1: that port or nothing).
    int portAttempts = kDefaultDisplayPortAttempts;
};

// What became of a request of the page that the program handled (an action,
// an upload): 204 when it was taken, else a 4xx or 5xx status and why, in
// words the page may show the user.
struct DisplayResult {
    int status = 204;
    std::string reason;
};

// Receives each action that the page posts, as the JSON object it sent (it
// has a string "type"), and says whether it was taken. It runs on the
// server's worker thread, never two at once, and may wait for the window's
// own thread: the server serves everything else meanwhile.
using DisplayInputHandler = std::function<DisplayResult(const nlohmann::json& action)>;

// Gives the bytes of an image that a window's view shows, as a complete BMP
// file, by the window's entry id and the image's cookie; null when there is
// none. It must not wait for another thread: it runs where the server serves
// everything else.
using DisplayImageBytes = std::shared_ptr<const std::vector<uint8_t>>;
using DisplayImageProvider =
    std::function<DisplayImageBytes(ScreenEntryId window, uint32_t cookie)>;

// One file that the page uploads, taken piece by piece as it arrives. When
// its body does not arrive whole (the page went away), it is destroyed
// without Finish and leaves nothing behind.
class DisplayUpload {
  public:
    virtual ~DisplayUpload() = default;
    // Takes the next piece of the body, in order, on the thread that serves
    // every connection: it must not wait. False refuses the rest; Finish
    // then says why.
    virtual bool Write(std::span<const uint8_t> piece) = 0;
    // The whole body arrived, or Write refused it: hands the file on and
    // says what became of it. Called at most once, on the thread that runs
    // the input handler.
    virtual DisplayResult Finish() = 0;
};

// Begins taking a file that the page uploads for a window (the file-open
// dialog): the window's entry id and the file's name as the browser reported
// it (never a path to trust). Null, with `refusal` set, when the upload is
// refused before its body is read. It runs where the server serves every
// connection, and must not wait.
using DisplayUploadHandler = std::function<std::unique_ptr<DisplayUpload>(
    ScreenEntryId window, std::string_view name, DisplayResult& refusal)>;

// The display server: an HTTP server on 127.0.0.1 that serves the screen page
// (built into the program), streams the screen's state to it as Server-Sent
// Events on /events, takes the user's actions from it on /input and the
// files the user picks on /upload. Every request must come to 127.0.0.1 or
// localhost by name and from the page's own origin; all but the page's own
// files must carry the random token of the address it prints as a bearer
// credential. The rules, the formats and the limits are in docs/display.md.
//
//   DisplayServer display;
//   display.SetInputHandler([](const nlohmann::json& action) { ... });
//   if (!display.Start(DisplayOptions{})) { ... no port ... }
//   printf("%s\n", display.Address().c_str());
//   display.State().Set(windowId, {{"caption", "Orvella"}});
//   ...
//   display.Stop();
//
// Nothing here throws. State() may be used from any thread at any time;
// Start and Stop from one thread.
class DisplayServer {
  public:
    DisplayServer();
    ~DisplayServer();  // stops
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    // The state the page shows. It outlives a Stop: a server started again
    // shows the same entries.
    ScreenState& State() { return state_; }

    // Installs the receiver of the page's actions (empty: none, and actions
    // are refused with 503). May be called at any time.
    void SetInputHandler(DisplayInputHandler handler);

    // Installs the source of the images served at /image/WINDOW/COOKIE
    // (empty: none, and every image is 404). May be called at any time.
    void SetImageProvider(DisplayImageProvider provider);

    // Installs the receiver of files uploaded at /upload/WINDOW (empty:
    // none, and uploads are refused with 503). May be called at any time.
    void SetUploadHandler(DisplayUploadHandler handler);

    // Draws a new token and starts serving on 127.0.0.1 (see DisplayOptions).
    // False when it is running already, no port could be had, or no token
    // could be drawn; it is then not running.
    bool Start(const DisplayOptions& options);

    // Ends every event stream, stops taking connections, closes them and
    // waits for the server's threads; an action the handler is running is
    // waited for, those queued behind it are answered 503. Does nothing
    // when not running.
    void Stop();

    bool Running() const;
    // The port it listens on; 0 when not running.
    uint16_t Port() const;
    // "http://127.0.0.1:PORT/?token=HEX", the address to open the screen;
    // empty when not running.
    std::string Address() const;

  private:
    struct Serving;

    ScreenState state_;
    InstalledCallback<DisplayInputHandler> inputHandler_;
    InstalledCallback<DisplayImageProvider> imageProvider_;
    InstalledCallback<DisplayUploadHandler> uploadHandler_;
    // Held while the handler runs: it never runs twice at once.
    std::mutex deliveryMutex_;
    mutable std::mutex servingMutex_;
    std::unique_ptr<Serving> serving_;
};

}  // namespace orvella
