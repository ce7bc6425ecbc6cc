#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "display/display_server.h"
#include "display/screen_state.h"
#include "platform/display_sink.h"

namespace orvella {

// The longest text, in UTF-16 code units, that one action may type into an
// edit field: the most an edit field takes at all.
inline constexpr size_t kMaxTypedTextUnits = 32767;

// The display's side of the platform's windows: each snapshot the platform
// reports becomes one entry of the ScreenState, keyed by the window's handle,
// and each action the page posts becomes the user input that display_sink.h
// names for it. The entries' schema and the actions are in docs/display.md.
//
//   DisplayServer server;
//   DisplayWindows windows(server.State());
//   windows.InstallInputHandler(server);
//   SetDisplaySink(&windows);
//   ... the program's windows ...
//   SetDisplaySink(nullptr);
//
// Show and Forget come on the windows' own thread; HandleAction on any other
// thread (the server's), never on the windows' own, as it waits for a
// window to take a typed text or a chosen date.
class DisplayWindows final : public DisplaySink {
  public:
    explicit DisplayWindows(ScreenState& state);
    DisplayWindows(const DisplayWindows&) = delete;
    DisplayWindows& operator=(const DisplayWindows&) = delete;

    void Show(const ShownWindow& window) override;
    void Forget(HWND window) override;

    // Hands one action of the page to the platform, and says what became
    // of it: 204 when taken; 400 for an action that is no JSON object, of an
    // unknown type, or with a field missing or of the wrong type or range;
    // 404 for a window that was never shown or is forgotten; 409 for a
    // window of the wrong kind for the action, a command or answer the
    // window does not offer, or input the platform refused. The reason says
    // which, in words the page may show.
    // A batch, {"type":"actions","actions":[...]}, hands its actions on in
    // order, each as if posted alone, and is answered with the first
    // refusal. A batch inside it is refused.
    DisplayResult HandleAction(const nlohmann::json& action);

    // Begins taking a file the page uploads for a shown FileChooser: its
    // bytes go through PrivateUploads::ForProcess(), and Finish hands the
    // file's path to the chooser. One upload at a time; a chooser takes one
    // file. The refusal and Finish's result say what went wrong: 404 for a
    // window that is no open chooser, 409 for a second upload at once or a
    // chooser that did not take the file, 413 for a file over the cap, 500
    // when it cannot be stored.
    std::unique_ptr<DisplayUpload> BeginUpload(ScreenEntryId window, std::string_view name,
                                               DisplayResult& refusal);

    // Makes HandleAction the server's input handler, Image its image
    // provider and Upload its upload handler.
    void InstallInputHandler(DisplayServer& server);

    // The BMP file of the image with that cookie of a shown HtmlView's
    // document; null for another window, an unknown cookie or an image not
    // shown.
    DisplayImageBytes Image(ScreenEntryId window, uint32_t cookie) const;

    // The entry of a snapshot, and the id of a window's entry and in actions.
    static nlohmann::json Describe(const ShownWindow& window);
    static ScreenEntryId EntryId(HWND window);
    static std::string WindowId(HWND window);

    // An HtmlView's document is an entry of its own, set only when the view
    // shows another document: the view's entry changes with every image
    // that arrives, and would otherwise carry the whole text each time.
    // The handles of windows never reach kDocumentEntryBit.
    static constexpr ScreenEntryId kDocumentEntryBit = ScreenEntryId{1} << 63;
    static ScreenEntryId DocumentEntryId(HWND view);
    static nlohmann::json DescribeDocument(HWND view, const ShownHtmlView& shown);

  private:
    // Handles an action that names a window, given its latest snapshot.
    using WindowActionHandler = DisplayResult (*)(const ShownWindow& window,
                                                  const nlohmann::json& action);

    DisplayResult Dispatch(const nlohmann::json& action, bool inBatch);
    DisplayResult HandleBatch(const nlohmann::json& batch);
    // Hands the action to `handler` with the window it names.
    DisplayResult OnTarget(const nlohmann::json& action, WindowActionHandler handler) const;

    ScreenState& state_;
    mutable std::mutex mutex_;
    // The latest snapshot of every window shown and not forgotten; an
    // HtmlView's also says which document its document entry holds.
    std::map<ScreenEntryId, ShownWindow> shown_;
    class ChooserUpload;
    // Set while an upload lives.
    std::atomic<bool> uploading_ = false;
    // Choosers that took a file: a later upload must not remove the file
    // before the program has opened it.
    std::set<ScreenEntryId> answeredChoosers_;
};

}  // namespace orvella
