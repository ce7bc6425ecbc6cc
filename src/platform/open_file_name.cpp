#include "platform/open_file_name.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/dialog.h"
#include "platform/internal/modal_window.h"
#include "platform/internal/system_classes.h"
#include "platform/last_error.h"
#include "platform/private_uploads.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

// The caption when the request names no title of its own.
constexpr char16_t kDefaultTitle[] = u"Open";

class FileChooserState final : public ModalState {
  public:
    void Describe(ShownWindow& shown) const override {
        ShownFileChooser& chooser = shown.fields.emplace<ShownFileChooser>();
        chooser.filters = filters;
        chooser.filterIndex = filterIndex;
        chooser.textLimit = bufferUnits;
    }

    std::vector<ShownFileFilter> filters;
    uint32_t filterIndex = 0;
    uint32_t bufferUnits = 0;
    WideString chosen;
};

// The pairs of the request's filter, up to the empty text that ends them. A
// description without its pattern is left out.
std::vector<ShownFileFilter> ReadFilters(const char16_t* filter) {
    std::vector<ShownFileFilter> filters;
    if (filter == nullptr) {
        return filters;
    }
    for (;;) {
        const WideStringView description = WideStringView(filter);
        if (description.empty()) {
            break;
        }
        const WideStringView pattern = WideStringView(filter + description.size() + 1);
        if (pattern.empty()) {
            break;
        }
        filters.push_back({WideString(description), WideString(pattern)});
        filter += description.size() + 1 + pattern.size() + 1;
    }
    return filters;
}

// The path the display sent, when it is zero-terminated within the
// caller's buffer; otherwise nothing, as it could not be handed back whole.
bool ReadChosenPath(const char16_t* path, uint32_t bufferUnits, WideString& chosen) {
    if (path == nullptr) {
        return false;
    }
    const char16_t* end = std::find(path, path + bufferUnits, u'\0');
    if (end == path + bufferUnits || end == path) {
        return false;
    }
    chosen.assign(path, end);
    return true;
}

}  // namespace

LRESULT FileChooserProcedure(HWND chooser, uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto state = WindowStateOf<FileChooserState>(chooser);
    if (state == nullptr) {
        return DefWindowProc(chooser, message, wParam, lParam);
    }
    switch (message) {
        case WM_FILE_CHOSEN: {
            WideString chosen;
            // Only a file the display uploaded for this process: the page
            // may not hand the program a path of its own choosing.
            if (!ReadChosenPath(reinterpret_cast<const char16_t*>(lParam), state->bufferUnits,
                                chosen) ||
                !PrivateUploads::ForProcess().IsFinishedUpload(WideToUtf8(chosen))) {
                return 0;
            }
            state->chosen = std::move(chosen);
            EndDialog(chooser, IDOK);
            return 1;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(chooser, IDCANCEL);
            }
            return 0;
        case WM_CLOSE:
            EndDialog(chooser, IDCANCEL);
            return 0;
        case WM_DESTROY:
            WakeModalLoop(chooser);
            return 0;
        default:
            return DefWindowProc(chooser, message, wParam, lParam);
    }
}

bool GetOpenFileName(OPENFILENAME* request) {
    if (request == nullptr || request->lStructSize != sizeof(OPENFILENAME) ||
        request->lpstrFile == nullptr || request->nMaxFile == 0 ||
        (request->hwndOwner != nullptr && !IsWindow(request->hwndOwner))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::shared_ptr<FileChooserState> state;
    try {
        state = std::make_shared<FileChooserState>();
        state->filters = ReadFilters(request->lpstrFilter);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // nFilterIndex counts from 1; 0 and numbers past the end show the first.
    state->filterIndex =
        request->nFilterIndex >= 1 && request->nFilterIndex <= state->filters.size()
            ? request->nFilterIndex - 1
            : 0;
    state->bufferUnits = request->nMaxFile;
    const auto kept = state;
    const WideStringView title =
        request->lpstrTitle != nullptr ? WideStringView(request->lpstrTitle) : WideStringView();
    const RECT place{0, kTaskBarHeight, kScreenWidth, kScreenHeight - kMenuBarHeight};
    const HWND chooser =
        MakeModalWindow(kFileChooserClass, title.empty() ? kDefaultTitle : title,
                        WS_POPUP | WS_CAPTION, place, request->hwndOwner, std::move(state));
    if (chooser == nullptr || RunModal(chooser, request->hwndOwner) != IDOK) {
        return false;
    }
    // The path fits: WM_FILE_CHOSEN took only a path whose zero is within
    // the buffer.
    std::copy(kept->chosen.begin(), kept->chosen.end(), request->lpstrFile);
    request->lpstrFile[kept->chosen.size()] = u'\0';
    return true;
}

}  // namespace orvella
