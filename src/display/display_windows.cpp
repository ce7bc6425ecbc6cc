#include "display/display_windows.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/ascii.h"
#include "base/text_conversion.h"
#include "platform/controls.h"
#include "platform/date_controls.h"
#include "platform/dialog.h"
#include "platform/html_view.h"
#include "platform/open_file_name.h"
#include "platform/private_uploads.h"
#include "platform/user_input.h"
#include "platform/window_messages.h"

namespace orvella {
namespace {

using nlohmann::json;

// The longest window id: a 64-bit number in decimal.
constexpr size_t kMaxWindowIdDigits = 20;
// The years a SYSTEMTIME may hold.
constexpr int64_t kFirstYear = 1601;
constexpr int64_t kLastYear = 30827;
// The virtual-key codes a key action may carry.
constexpr int64_t kLowestKey = 1;
constexpr int64_t kHighestKey = 254;
// The longest text of a view action (a source, target, title, field name
// or value), in UTF-16 code units: what an edit field takes; the view applies
// its own, smaller limits to targets and titles.
constexpr size_t kMaxViewTextUnits = kMaxEditTextLimit;

const char* KindName(ShownKind kind) {
    switch (kind) {
        case ShownKind::MainWindow:
            return "mainWindow";
        case ShownKind::MenuBar:
            return "menuBar";
        case ShownKind::Dialog:
            return "dialog";
        case ShownKind::MessageBox:
            return "messageBox";
        case ShownKind::FileChooser:
            return "fileChooser";
        case ShownKind::Static:
            return "static";
        case ShownKind::Edit:
            return "edit";
        case ShownKind::PushButton:
            return "pushButton";
        case ShownKind::RadioButton:
            return "radioButton";
        case ShownKind::MonthCalendar:
            return "monthCalendar";
        case ShownKind::TimePicker:
            return "timePicker";
        case ShownKind::HtmlView:
            return "htmlView";
    }
    return "unknown";
}

const char* IconName(ShownIcon icon) {
    switch (icon) {
        case ShownIcon::None:
            return "none";
        case ShownIcon::Error:
            return "error";
        case ShownIcon::Question:
            return "question";
        case ShownIcon::Warning:
            return "warning";
        case ShownIcon::Information:
            return "information";
    }
    return "none";
}

bool IsTopLevel(ShownKind kind) {
    return kind == ShownKind::MainWindow || kind == ShownKind::Dialog ||
           kind == ShownKind::MessageBox || kind == ShownKind::FileChooser;
}

json Box(const RECT& box) {
    return json::array({box.left, box.top, box.right, box.bottom});
}

json OptionalId(HWND window) {
    return window == nullptr ? json(nullptr) : json(DisplayWindows::WindowId(window));
}

const char* ImageStateName(ShownImageState state) {
    switch (state) {
        case ShownImageState::Waiting:
            return "waiting";
        case ShownImageState::Shown:
            return "shown";
        case ShownImageState::Failed:
            return "failed";
    }
    return "waiting";
}

json Time(const SYSTEMTIME& time) {
    return {{"year", time.wYear},          {"month", time.wMonth},   {"day", time.wDay},
            {"hour", time.wHour},          {"minute", time.wMinute}, {"second", time.wSecond},
            {"dayOfWeek", time.wDayOfWeek}};
}

// The value when it is an integer in [low, high].
std::optional<int64_t> InRange(const json& value, int64_t low, int64_t high) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const uint64_t unsignedValue = value.get<uint64_t>();
        if (high < 0 || unsignedValue > static_cast<uint64_t>(high)) {
            return std::nullopt;
        }
    }
    const int64_t signedValue = value.get<int64_t>();
    if (signedValue < low || signedValue > high) {
        return std::nullopt;
    }
    return signedValue;
}

// The integer field `name` of `action` when it lies in [low, high].
std::optional<int64_t> Integer(const json& action, const char* name, int64_t low, int64_t high) {
    const auto field = action.find(name);
    return field == action.end() ? std::nullopt : InRange(*field, low, high);
}

std::optional<ScreenEntryId> ParseWindowId(const json& action) {
    const auto field = action.find("window");
    if (field == action.end() || !field->is_string()) {
        return std::nullopt;
    }
    const std::string& text = field->get_ref<const std::string&>();
    if (text.empty() || text.size() > kMaxWindowIdDigits) {
        return std::nullopt;
    }
    ScreenEntryId id = 0;
    if (!ParseDecimal(text, id) || id == 0) {
        return std::nullopt;
    }
    return id;
}

// The date (and, with `withTime`, the time of day) of a "date" or "time"
// action, with its ranges checked; the platform checks the day of the month.
std::optional<SYSTEMTIME> ParseTime(const json& action, bool withTime) {
    const auto year = Integer(action, "year", kFirstYear, kLastYear);
    const auto month = Integer(action, "month", 1, 12);
    const auto day = Integer(action, "day", 1, 31);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    SYSTEMTIME time;
    time.wYear = static_cast<uint16_t>(*year);
    time.wMonth = static_cast<uint16_t>(*month);
    time.wDay = static_cast<uint16_t>(*day);
    if (withTime) {
        const auto hour = Integer(action, "hour", 0, 23);
        const auto minute = Integer(action, "minute", 0, 59);
        const auto second = Integer(action, "second", 0, 59);
        if (!hour || !minute || !second) {
            return std::nullopt;
        }
        time.wHour = static_cast<uint16_t>(*hour);
        time.wMinute = static_cast<uint16_t>(*minute);
        time.wSecond = static_cast<uint16_t>(*second);
    }
    return time;
}

// The screen point `x`, `y` of a "tap" action.
std::optional<POINT> ParsePoint(const json& action) {
    const auto x = Integer(action, "x", std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
    const auto y = Integer(action, "y", std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
    if (!x || !y) {
        return std::nullopt;
    }
    return POINT{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
}

std::optional<RECT> ParseBox(const json& action) {
    const auto field = action.find("box");
    if (field == action.end() || !field->is_array() || field->size() != 4) {
        return std::nullopt;
    }
    int32_t values[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto checked = InRange((*field)[i], std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
        if (!checked) {
            return std::nullopt;
        }
        values[i] = static_cast<int32_t>(*checked);
    }
    const RECT box{values[0], values[1], values[2], values[3]};
    if (box.right < box.left || box.bottom < box.top) {
        return std::nullopt;
    }
    return box;
}

bool OffersCommand(const ShownWindow& bar, uint32_t command) {
    for (const ShownToolbarButton& button : bar.toolbarButtons) {
        if (!button.separator && button.command == command) {
            return true;
        }
    }
    for (const ShownMenuButton& button : bar.menuButtons) {
        for (const ShownMenuItem& item : button.items) {
            if (!item.separator && item.command == command) {
                return true;
            }
        }
    }
    return false;
}

// The string `value` as UTF-16 when it is no longer than kMaxViewTextUnits.
std::optional<WideString> ViewText(const json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    WideString text = Utf8ToWide(value.get_ref<const std::string&>());
    if (text.size() > kMaxViewTextUnits) {
        return std::nullopt;
    }
    return text;
}

std::optional<WideString> ViewTextField(const json& action, const char* name) {
    const auto field = action.find(name);
    return field == action.end() ? std::nullopt : ViewText(*field);
}

// The array field `name` of `action`, when it is one.
const json* ArrayField(const json& action, const char* name) {
    const auto field = action.find(name);
    return field == action.end() || !field->is_array() ? nullptr : &*field;
}

// The image sources of an "images" action; past kMaxDocumentImages the view
// hands out no cookies, so the rest are not passed on.
bool ParseSources(const json& action, ViewAction& parsed) {
    const json* sources = ArrayField(action, "sources");
    if (sources == nullptr) {
        return false;
    }
    const size_t count = std::min(sources->size(), kMaxDocumentImages);
    for (size_t i = 0; i < count; ++i) {
        auto source = ViewText((*sources)[i]);
        if (!source) {
            return false;
        }
        parsed.sources.push_back(std::move(*source));
    }
    return true;
}

// The name and value pairs of a "submit" action; a form of more than
// kMaxDocumentFields fields is not submitted.
bool ParseFormFields(const json& action, ViewAction& parsed) {
    const json* fields = ArrayField(action, "fields");
    if (fields == nullptr || fields->size() > kMaxDocumentFields) {
        return false;
    }
    for (const json& field : *fields) {
        if (!field.is_array() || field.size() != 2) {
            return false;
        }
        auto name = ViewText(field[0]);
        auto value = ViewText(field[1]);
        if (!name || !value) {
            return false;
        }
        parsed.formFields.emplace_back(std::move(*name), std::move(*value));
    }
    return true;
}

// The text fields of a "fields" action; past kMaxDocumentFields the view
// makes no Edits, so the rest are not passed on.
bool ParseViewFields(const json& action, ViewAction& parsed) {
    const json* fields = ArrayField(action, "fields");
    if (fields == nullptr) {
        return false;
    }
    const size_t count = std::min(fields->size(), kMaxDocumentFields);
    for (size_t i = 0; i < count; ++i) {
        const json& field = (*fields)[i];
        if (!field.is_object()) {
            return false;
        }
        const auto index = Integer(field, "index", 0, kMaxDocumentFields - 1);
        auto name = ViewTextField(field, "name");
        auto value = ViewTextField(field, "value");
        std::optional<int64_t> maxLength = 0;
        if (field.contains("maxlength")) {
            maxLength = Integer(field, "maxlength", 0, kMaxEditTextLimit);
        }
        if (!index || !name || !value || !maxLength) {
            return false;
        }
        parsed.fields.push_back({.index = static_cast<uint32_t>(*index),
                                 .name = std::move(*name),
                                 .value = std::move(*value),
                                 .maxLength = static_cast<uint32_t>(*maxLength)});
    }
    return true;
}

// The ViewAction of a "view" action of the page, with every field checked.
std::optional<ViewAction> ParseViewAction(const json& action) {
    const auto number = Integer(action, "document", 0, std::numeric_limits<uint32_t>::max());
    const auto kind = action.find("action");
    if (!number || kind == action.end() || !kind->is_string()) {
        return std::nullopt;
    }
    ViewAction parsed;
    parsed.documentNumber = static_cast<uint32_t>(*number);
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == "images") {
        parsed.kind = ViewActionKind::Images;
        return ParseSources(action, parsed) ? std::optional(std::move(parsed)) : std::nullopt;
    }
    if (name == "title") {
        parsed.kind = ViewActionKind::Title;
        auto text = ViewTextField(action, "text");
        if (!text) {
            return std::nullopt;
        }
        parsed.text = std::move(*text);
        return parsed;
    }
    if (name == "link" || name == "submit") {
        auto target = ViewTextField(action, "target");
        if (!target) {
            return std::nullopt;
        }
        parsed.target = std::move(*target);
        if (name == "link") {
            parsed.kind = ViewActionKind::Link;
            return parsed;
        }
        parsed.kind = ViewActionKind::Submit;
        const auto method = action.find("method");
        if (method == action.end() || !method->is_string() ||
            (*method != "get" && *method != "post")) {
            return std::nullopt;
        }
        parsed.post = *method == "post";
        return ParseFormFields(action, parsed) ? std::optional(std::move(parsed)) : std::nullopt;
    }
    if (name == "fields") {
        parsed.kind = ViewActionKind::Fields;
        return ParseViewFields(action, parsed) ? std::optional(std::move(parsed)) : std::nullopt;
    }
    if (name == "contextmenu") {
        parsed.kind = ViewActionKind::ContextMenu;
        return parsed;
    }
    if (name == "tap") {
        const auto point = ParsePoint(action);
        if (!point) {
            return std::nullopt;
        }
        parsed.kind = ViewActionKind::Tap;
        parsed.point = *point;
        return parsed;
    }
    return std::nullopt;
}

}  // namespace

DisplayWindows::DisplayWindows(ScreenState& state) : state_(state) {}

ScreenEntryId DisplayWindows::EntryId(HWND window) {
    return static_cast<ScreenEntryId>(reinterpret_cast<uintptr_t>(window));
}

std::string DisplayWindows::WindowId(HWND window) {
    return std::to_string(EntryId(window));
}

ScreenEntryId DisplayWindows::DocumentEntryId(HWND view) {
    return EntryId(view) | kDocumentEntryBit;
}

json DisplayWindows::Describe(const ShownWindow& window) {
    json entry = {{"kind", KindName(window.kind)},
                  {"parent", OptionalId(window.parent)},
                  {"owner", OptionalId(window.owner)},
                  {"controlId", window.controlId},
                  {"style", window.style},
                  {"text", WideToUtf8(window.text)},
                  {"box", Box(window.box)},
                  {"enabled", window.enabled},
                  {"visible", window.visible}};
    if (window.hasTemplateBox) {
        entry["templateBox"] = Box(window.templateBox);
    }
    switch (window.kind) {
        case ShownKind::MainWindow:
        case ShownKind::Dialog:
        case ShownKind::MessageBox:
        case ShownKind::FileChooser:
            entry["foreground"] = window.foreground;
            entry["okButton"] = window.okButton;
            entry["fullScreen"] = window.fullScreen;
            break;
        default:
            break;
    }
    switch (window.kind) {
        case ShownKind::Dialog:
            entry["font"] = {{"name", WideToUtf8(window.fontName)}, {"size", window.fontSize}};
            break;
        case ShownKind::MessageBox: {
            entry["message"] = WideToUtf8(window.message);
            entry["icon"] = IconName(window.icon);
            json answers = json::array();
            for (const ShownAnswer& answer : window.answers) {
                answers.push_back({{"id", answer.id}, {"label", WideToUtf8(answer.label)}});
            }
            entry["answers"] = std::move(answers);
            break;
        }
        case ShownKind::FileChooser: {
            json filters = json::array();
            for (const ShownFileFilter& filter : window.filters) {
                filters.push_back({{"description", WideToUtf8(filter.description)},
                                   {"pattern", WideToUtf8(filter.pattern)}});
            }
            entry["filters"] = std::move(filters);
            entry["filterIndex"] = window.filterIndex;
            entry["textLimit"] = window.textLimit;
            entry["maxBytes"] = kMaxUploadBytes;
            break;
        }
        case ShownKind::RadioButton:
            entry["checked"] = window.checked;
            break;
        case ShownKind::Edit:
            entry["textLimit"] = window.textLimit;
            break;
        case ShownKind::MonthCalendar:
            entry["time"] = Time(window.time);
            break;
        case ShownKind::TimePicker:
            entry["time"] = window.timeValid ? Time(window.time) : json(nullptr);
            entry["format"] = WideToUtf8(window.format);
            break;
        case ShownKind::HtmlView: {
            entry["documentEntry"] = std::to_string(DocumentEntryId(window.window));
            entry["documentNumber"] = window.documentNumber;
            entry["shrink"] = window.shrink;
            entry["zoomLevel"] = window.zoomLevel;
            json images = json::array();
            const std::string prefix = "/image/" + WindowId(window.window) + "/";
            const std::string version = "?v=" + std::to_string(window.documentNumber);
            for (const ShownImage& image : window.images) {
                images.push_back({{"cookie", image.cookie},
                                  {"index", image.index},
                                  {"state", ImageStateName(image.state)},
                                  {"width", image.width},
                                  {"height", image.height},
                                  {"url", prefix + std::to_string(image.cookie) + version}});
            }
            entry["images"] = std::move(images);
            break;
        }
        case ShownKind::MenuBar: {
            json menus = json::array();
            for (const ShownMenuButton& button : window.menuButtons) {
                json items = json::array();
                for (const ShownMenuItem& item : button.items) {
                    items.push_back({{"command", item.command},
                                     {"text", WideToUtf8(item.text)},
                                     {"separator", item.separator}});
                }
                menus.push_back({{"command", button.command},
                                 {"text", WideToUtf8(button.text)},
                                 {"enabled", button.enabled},
                                 {"items", std::move(items)}});
            }
            json buttons = json::array();
            for (const ShownToolbarButton& button : window.toolbarButtons) {
                buttons.push_back({{"command", button.command},
                                   {"image", button.image},
                                   {"imageName", WideToUtf8(button.imageName)},
                                   {"separator", button.separator},
                                   {"enabled", button.enabled}});
            }
            entry["menuButtons"] = std::move(menus);
            entry["toolbarButtons"] = std::move(buttons);
            break;
        }
        default:
            break;
    }
    return entry;
}

json DisplayWindows::DescribeDocument(const ShownWindow& view) {
    return {{"kind", "document"},
            {"view", WindowId(view.window)},
            {"documentNumber", view.documentNumber},
            {"document", view.document == nullptr ? std::string() : WideToUtf8(*view.document)}};
}

void DisplayWindows::Show(const ShownWindow& window) {
    json entry = Describe(window);
    bool newDocument = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto shown = shown_.find(EntryId(window.window));
        newDocument =
            window.kind == ShownKind::HtmlView &&
            (shown == shown_.end() || shown->second.documentNumber != window.documentNumber);
        shown_.insert_or_assign(EntryId(window.window), window);
    }
    // The document before the view that names it: a page that gets the
    // view's new number has its text already, or in the same batch.
    if (newDocument) {
        state_.Set(DocumentEntryId(window.window), DescribeDocument(window));
    }
    state_.Set(EntryId(window.window), std::move(entry));
}

void DisplayWindows::Forget(HWND window) {
    bool hadDocument = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto shown = shown_.find(EntryId(window));
        if (shown != shown_.end()) {
            hadDocument = shown->second.kind == ShownKind::HtmlView;
            shown_.erase(shown);
        }
        answeredChoosers_.erase(EntryId(window));
    }
    state_.Remove(EntryId(window));
    if (hadDocument) {
        state_.Remove(DocumentEntryId(window));
    }
}

std::optional<ShownWindow> DisplayWindows::Target(const json& action) const {
    const auto id = ParseWindowId(action);
    if (!id) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = shown_.find(*id);
    if (found == shown_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool DisplayWindows::HandleAction(const json& action) {
    const auto type = action.find("type");
    if (type != action.end() && *type == "actions") {
        return HandleBatch(action);
    }
    return HandleSingleAction(action);
}

bool DisplayWindows::HandleSingleAction(const json& action) {
    if (!action.is_object() || !action.contains("type") || !action["type"].is_string()) {
        return false;
    }
    const std::string& type = action["type"].get_ref<const std::string&>();
    if (type == "tap") {
        const auto point = ParsePoint(action);
        if (point) {
            SetLastTapPoint(*point);
        }
        return point.has_value();
    }
    const std::optional<ShownWindow> target = Target(action);
    if (!target) {
        return false;
    }
    const HWND window = target->window;
    const ShownKind kind = target->kind;
    if (type == "click") {
        return (kind == ShownKind::PushButton || kind == ShownKind::RadioButton) &&
               PostUserInput(window, BM_CLICK, 0, 0);
    }
    if (type == "text") {
        const auto text = action.find("text");
        if (kind != ShownKind::Edit || text == action.end() || !text->is_string()) {
            return false;
        }
        const WideString typed = Utf8ToWide(text->get_ref<const std::string&>());
        if (typed.size() > kMaxTypedTextUnits) {
            return false;
        }
        return SendUserInput(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str())) != 0;
    }
    if (type == "date") {
        auto date = ParseTime(action, false);
        return kind == ShownKind::MonthCalendar && date &&
               SendUserInput(window, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&*date)) != 0;
    }
    if (type == "time") {
        auto time = ParseTime(action, true);
        return kind == ShownKind::TimePicker && time &&
               SendUserInput(window, DTM_SETSYSTEMTIME, GDT_VALID,
                             reinterpret_cast<LPARAM>(&*time)) != 0;
    }
    if (type == "command") {
        const auto command = Integer(action, "command", 1, 0xFFFF);
        return kind == ShownKind::MenuBar && command &&
               OffersCommand(*target, static_cast<uint32_t>(*command)) &&
               PostUserInput(window, WM_COMMAND, static_cast<WPARAM>(*command), 0);
    }
    if (type == "ok") {
        return IsTopLevel(kind) && target->okButton && PostUserInput(window, WM_COMMAND, IDOK, 0);
    }
    if (type == "answer") {
        const auto answer = Integer(action, "answer", 1, 0xFFFF);
        if (kind != ShownKind::MessageBox || !answer) {
            return false;
        }
        for (const ShownAnswer& offered : target->answers) {
            if (offered.id == *answer) {
                return PostUserInput(window, WM_COMMAND, offered.id, 0);
            }
        }
        return false;
    }
    if (type == "cancel") {
        return kind == ShownKind::FileChooser && PostUserInput(window, WM_COMMAND, IDCANCEL, 0);
    }
    if (type == "key") {
        const auto key = Integer(action, "key", kLowestKey, kHighestKey);
        const auto down = action.find("down");
        if (!IsTopLevel(kind) || !key || down == action.end() || !down->is_boolean()) {
            return false;
        }
        return PostUserInput(window, down->get<bool>() ? WM_KEYDOWN : WM_KEYUP,
                             static_cast<WPARAM>(*key), 0);
    }
    if (type == "box") {
        const auto box = ParseBox(action);
        return box && SetShownBox(window, *box);
    }
    if (type == "view") {
        return HandleViewAction(*target, action);
    }
    return false;
}

bool DisplayWindows::HandleViewAction(const ShownWindow& view, const json& action) {
    if (view.kind != ShownKind::HtmlView) {
        return false;
    }
    std::optional<ViewAction> parsed = ParseViewAction(action);
    return parsed &&
           SendUserInput(view.window, WM_VIEW_ACTION, 0, reinterpret_cast<LPARAM>(&*parsed)) != 0;
}

DisplayImageBytes DisplayWindows::Image(ScreenEntryId window, uint32_t cookie) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = shown_.find(window);
    if (found == shown_.end() || found->second.kind != ShownKind::HtmlView) {
        return nullptr;
    }
    for (const ShownImage& image : found->second.images) {
        if (image.cookie == cookie) {
            return image.state == ShownImageState::Shown ? image.bmp : nullptr;
        }
    }
    return nullptr;
}

// A file on its way to a file-open dialog: its bytes go into a private
// file as they arrive, and the finished file's path to the dialog. While it
// lives, no other upload begins.
class DisplayWindows::ChooserUpload final : public DisplayUpload {
  public:
    ChooserUpload(DisplayWindows& windows, ScreenEntryId id, HWND chooser)
        : windows_(windows), id_(id), chooser_(chooser) {}
    ~ChooserUpload() override { windows_.uploading_ = false; }
    ChooserUpload(const ChooserUpload&) = delete;
    ChooserUpload& operator=(const ChooserUpload&) = delete;

    UploadFile& File() { return file_; }

    bool Write(std::span<const uint8_t> piece) override { return file_.Write(piece); }

    DisplayResult Finish() override {
        if (file_.Error() == UploadError::TooLarge) {
            return {413, "The file " + file_.Reason() + "."};
        }
        WideString path;
        if (!file_.Finish(path)) {
            return {500, "The file " + file_.Reason() + "."};
        }
        if (SendUserInput(chooser_, WM_FILE_CHOSEN, 0, reinterpret_cast<LPARAM>(path.c_str())) ==
            0) {
            return {409, "The file dialog did not take the file."};
        }
        std::lock_guard<std::mutex> lock(windows_.mutex_);
        windows_.answeredChoosers_.insert(id_);
        return {};
    }

  private:
    DisplayWindows& windows_;
    const ScreenEntryId id_;
    const HWND chooser_;
    UploadFile file_;
};

std::unique_ptr<DisplayUpload> DisplayWindows::BeginUpload(ScreenEntryId window,
                                                           std::string_view name,
                                                           DisplayResult& refusal) {
    if (uploading_.exchange(true)) {
        refusal = {409, "Another file is being opened."};
        return nullptr;
    }
    ShownWindow chooser;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = shown_.find(window);
        if (found == shown_.end() || found->second.kind != ShownKind::FileChooser ||
            answeredChoosers_.contains(window)) {
            uploading_ = false;
            refusal = {404, "The file dialog is no longer open."};
            return nullptr;
        }
        chooser = found->second;
    }
    auto upload = std::make_unique<ChooserUpload>(*this, window, chooser.window);
    if (!PrivateUploads::ForProcess().Begin(name, chooser.textLimit, upload->File())) {
        refusal = {500, "The file " + upload->File().Reason() + "."};
        return nullptr;
    }
    return upload;
}

bool DisplayWindows::HandleBatch(const json& batch) {
    const auto actions = batch.find("actions");
    if (actions == batch.end() || !actions->is_array()) {
        return false;
    }
    // A batch holds single actions only: one inside it is an unknown type,
    // so that one request stays one level of work.
    bool allTaken = true;
    for (const json& action : *actions) {
        allTaken = HandleSingleAction(action) && allTaken;
    }
    return allTaken;
}

void DisplayWindows::InstallInputHandler(DisplayServer& server) {
    server.SetInputHandler([this](const json& action) {
        return HandleAction(action) ? DisplayResult{} : DisplayResult{400, "refused"};
    });
    server.SetUploadHandler(
        [this](ScreenEntryId window, std::string_view name, DisplayResult& refusal) {
            return BeginUpload(window, name, refusal);
        });
    server.SetImageProvider(
        [this](ScreenEntryId window, uint32_t cookie) { return Image(window, cookie); });
}

}  // namespace orvella
