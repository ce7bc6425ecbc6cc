#include "shell/settings.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/byte_buffer.h"
#include "base/debug_output.h"
#include "base/file_io.h"
#include "base/user_directories.h"

namespace orvella {
namespace {

using nlohmann::json;

// The file holds two short values; anything larger is not ours and reads as
// damaged.
constexpr uint64_t kMaxSettingsFileBytes = 64 * 1024;
// Deeper nesting than this is no settings file either; the bound also keeps
// the writing of the values kept from recursing deeply.
constexpr int kMaxSettingsDepth = 32;
// The user's own values: no one else needs to read them.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

enum class FileState {
    Read,        // parsed, or missing: what it holds can be changed
    Unreadable,  // there, but not read: a write would lose what it holds
};

// The file's JSON object: empty when it is missing, damaged (no JSON, no
// object, too deep, too large) or no regular file.
FileState ReadSettingsObject(const std::string& path, json& object) {
    object = json::object();
    if (path.empty()) {
        return FileState::Read;
    }
    ByteBuffer bytes;
    const FileReadError error = ReadWholeFile(path, kMaxSettingsFileBytes, bytes);
    if (error == FileReadError::CannotOpen && errno == ENOENT) {
        return FileState::Read;
    }
    if (error == FileReadError::CannotOpen || error == FileReadError::ReadFailed ||
        error == FileReadError::NoMemory) {
        DebugPrint("Settings file %s %s\n", path.c_str(),
                   DescribeFileReadError(error, kMaxSettingsFileBytes, errno).c_str());
        return FileState::Unreadable;
    }
    if (error != FileReadError::None) {
        return FileState::Read;
    }
    bool tooDeep = false;
    const std::span<const uint8_t> text = bytes.Bytes();
    json parsed = json::parse(
        text.begin(), text.end(),
        [&tooDeep](int depth, json::parse_event_t, json&) {
            tooDeep = tooDeep || depth > kMaxSettingsDepth;
            return !tooDeep;
        },
        false);
    if (!tooDeep && parsed.is_object()) {
        object = std::move(parsed);
    }
    return FileState::Read;
}

// The value `name` of the settings key, or null when the file, the key or
// the value is missing.
const json* FindValue(const json& object, std::string_view name) {
    const auto key = object.find(kSettingsKey);
    if (key == object.end() || !key->is_object()) {
        return nullptr;
    }
    const auto value = key->find(name);
    return value == key->end() ? nullptr : &*value;
}

// Makes the directory that holds `path` and any missing one above it, each
// only for the user. False with errno set.
bool MakeParentDirectories(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    for (size_t end = path.find('/', 1); end != std::string::npos && end <= slash;
         end = path.find('/', end + 1)) {
        const std::string directory = path.substr(0, end);
        if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// Reads the file afresh, sets the one value and writes the whole file
// through a temporary file renamed over it. A damaged file is replaced; one
// that exists but cannot be read is left alone, so that the values it holds
// are not lost.
void WriteValue(const std::string& path, std::string_view name, json value) {
    json object;
    if (path.empty() || ReadSettingsObject(path, object) == FileState::Unreadable) {
        return;
    }
    json& key = object[kSettingsKey];
    if (!key.is_object()) {
        key = json::object();
    }
    key[std::string(name)] = std::move(value);
    std::string text = object.dump(4, ' ', false, json::error_handler_t::replace);
    text += '\n';
    if (!MakeParentDirectories(path) ||
        !ReplaceFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     kFileMode)) {
        DebugPrint("Settings file %s cannot be written: errno %d\n", path.c_str(), errno);
    }
}

}  // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

std::string SettingsFile::DefaultPath() {
    const std::string base = UserDirectory("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base + "/orvella/settings.json";
}

bool SettingsFile::ReadString(std::string_view name, WideString& text) const {
    json object;
    ReadSettingsObject(path_, object);
    const json* value = FindValue(object, name);
    if (value == nullptr || !value->is_string()) {
        return false;
    }
    WideString read = Utf8ToWide(value->get_ref<const std::string&>());
    // A string value ends at its first zero, as the registry's did.
    read.resize(std::min(read.find(u'\0'), read.size()));
    if (read.size() > kMaxSettingsStringUnits) {
        return false;
    }
    text = std::move(read);
    return true;
}

void SettingsFile::WriteString(std::string_view name, WideStringView text) {
    WriteValue(path_, name, WideToUtf8(text));
}

bool SettingsFile::ReadNumber(std::string_view name, uint32_t& number) const {
    json object;
    ReadSettingsObject(path_, object);
    const json* value = FindValue(object, name);
    if (value == nullptr) {
        return false;
    }
    if (value->is_number_unsigned()) {
        const uint64_t read = value->get<uint64_t>();
        if (read <= UINT32_MAX) {
            number = static_cast<uint32_t>(read);
            return true;
        }
    }
    // The parser reads every number from zero up as unsigned: what is left
    // is below zero, a fraction, or no number at all.
    return false;
}

void SettingsFile::WriteNumber(std::string_view name, uint32_t number) {
    WriteValue(path_, name, number);
}

Settings LoadSettings(const SettingsFile& file) {
    Settings settings;
    if (!file.ReadString(kZipCodeValue, settings.zipCode)) {
        settings.zipCode = kDefaultZipCode;
    }
    // Only 1 chooses the list; any other number is no layout the dialog
    // writes and gives the icons, as a value that cannot be read does.
    if (!file.ReadNumber(kListLayoutValue, settings.listLayout) || settings.listLayout != 1) {
        settings.listLayout = 0;
    }
    return settings;
}

bool IsValidZipCode(WideStringView text) {
    if (text.size() != 5) {
        return false;
    }
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') {
            return false;
        }
    }
    return true;
}

}  // namespace orvella
