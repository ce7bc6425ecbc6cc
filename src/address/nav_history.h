#pragma once

#include <cstdint>
#include <vector>

#include "base/text_conversion.h"

namespace orvella {

// What the history needs of the window that shows its documents.
class HistoryOwner {
  public:
    virtual ~HistoryOwner() = default;
    // n > 0: the received-bytes total grows by n; 0 resets it.
    virtual void CountReceivedBytes(int32_t n) = 0;
    virtual void Navigate(WideStringView url, const char16_t* postData, uint32_t navFlags) = 0;
    virtual bool ShowDocument(WideStringView url, WideStringView text, uint32_t navFlags) = 0;
    // Enables (1) or disables (0) a toolbar button.
    virtual void EnableCommand(uint32_t commandId, int32_t on) = 0;
};

// The back and forward list of the browser. Every document shown is
// recorded, except those replayed from here (NAV_FROM_HISTORY); the entry of
// a page that answered post data keeps its text, so going back to it shows
// the text without sending the request again. Back is enabled exactly when
// there is an entry before the current one, Forward when there is one after.
// Main thread only.
//
//   NavHistory history;
//   history.Init(&browser);
//   history.Add(url, u"");  // from ShowDocument
//   history.Back();         // command 321
class NavHistory {
  public:
    void Init(HistoryOwner* owner) { owner_ = owner; }

    // Records a new current entry, dropping the entries after the current
    // one. An empty text: the entry holds only its URL.
    void Add(WideStringView url, WideStringView text);
    // Removes every entry; Back and Forward are disabled.
    void Clear();
    // Replays the entry before (after) the current one: Navigate to its URL,
    // or ShowDocument of its text, with NAV_FROM_HISTORY. Nothing when there
    // is no such entry.
    void Back();
    void Forward();

    // -1 when empty.
    int32_t CurrentIndex() const { return current_; }
    size_t Count() const { return entries_.size(); }

  private:
    struct Entry {
        WideString url;
        WideString text;
    };
    void GoTo(int32_t index);

    std::vector<Entry> entries_;
    HistoryOwner* owner_ = nullptr;
    int32_t current_ = -1;
};

}  // namespace orvella
