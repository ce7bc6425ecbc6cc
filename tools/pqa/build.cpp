// pqa build: an application file from a directory of pages and images.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/byte_buffer.h"
#include "base/file_io.h"
#include "base/text_conversion.h"
#include "decode/palm_bitmap.h"
#include "encode/page_encoder.h"
#include "encode/palm_bitmap_encoder.h"
#include "encode/pqa_writer.h"
#include "link_rewrite.h"
#include "pqa_tool.h"
#include "store/store_files.h"

namespace orvella::pqa {
namespace {

constexpr size_t kMaxRecordName = 31;
constexpr size_t kMaxPayload = 0xFFFF;
constexpr std::string_view kFirstPage = "index.html";
// Pages larger than this could not compress into one record.
constexpr uint64_t kMaxPageFileBytes = 64u << 20;

enum class FileKind : uint8_t { Page, Image, BigIcon, SmallIcon, Other };

FileKind KindOfFile(std::string_view name) {
    const std::string lower = AsciiLower(name);
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos) {
        return FileKind::Other;
    }
    const std::string_view stem = std::string_view(lower).substr(0, dot);
    const std::string_view extension = std::string_view(lower).substr(dot + 1);
    if (extension == "html" || extension == "htm") {
        return FileKind::Page;
    }
    if (extension == "bmp" || extension == "png" || extension == "gif") {
        return stem == "icon-big"     ? FileKind::BigIcon
               : stem == "icon-small" ? FileKind::SmallIcon
                                      : FileKind::Image;
    }
    return FileKind::Other;
}

// Text of the host (file names, arguments, pages) is UTF-8 when it is valid
// UTF-8; the converters turn anything malformed into U+FFFD, so a text that
// survives the round trip was valid.
bool IsUtf8(std::string_view text) {
    return WideToUtf8(Utf8ToWide(text)) == text;
}

// The Windows-1252 form of UTF-8 text, or nothing when it holds characters
// that Windows-1252 lacks.
std::optional<std::string> Utf8ToAnsiExactly(std::string_view utf8) {
    const WideString wide = Utf8ToWide(utf8);
    std::string ansi = WideToAnsi(wide);
    if (AnsiToWide(ansi) != wide) {
        return std::nullopt;
    }
    return ansi;
}

// A file of the directory that becomes a record.
struct Source {
    std::string fileName;  // as on disk
    std::string name;      // the record name, Windows-1252
    FileKind kind = FileKind::Other;
};

class Build {
  public:
    explicit Build(const BuildOptions& options) : options_(options) {}

    int Run() {
        if (!ListDirectory() || !NameApplication()) {
            return kFailure;
        }
        const ReferenceResolver resolve = [this](std::string_view value) { return Resolve(value); };
        app_.records.resize(sources_.size());
        for (size_t i = 0; i < sources_.size(); ++i) {
            app_.records[i].name = sources_[i].name;
            if (sources_[i].kind == FileKind::Page) {
                AddPage(i, resolve);
            } else {
                AddImage(i);
            }
        }
        if (bigIcon_) {
            app_.bigIcon = Icon(*bigIcon_, kBigIconWidth, kBigIconHeight);
        }
        if (smallIcon_) {
            app_.smallIcon = Icon(*smallIcon_, kSmallIconWidth, kSmallIconHeight);
        }
        if (failed_) {
            return kFailure;
        }
        std::vector<uint8_t> file;
        std::string error;
        if (!WritePqa(app_, file, error)) {
            Complain(options_.output, error);
            return kFailure;
        }
        return WriteWholeFile(options_.output, file, FileReplacement::Flush::ToDisk) ? kSuccess
                                                                                     : kFailure;
    }

  private:
    std::string PathOf(std::string_view fileName) const {
        std::string path = options_.dir;
        if (!path.ends_with('/')) {
            path += '/';
        }
        return path.append(fileName);
    }

    void Fail(std::string_view fileName, std::string_view problem) {
        Complain(PathOf(fileName), problem);
        failed_ = true;
    }

    bool ReadSource(const std::string& fileName, ByteBuffer& bytes) {
        const std::string path = PathOf(fileName);
        const FileReadError error = ReadWholeFile(path, kMaxPageFileBytes, bytes);
        if (error == FileReadError::None) {
            return true;
        }
        const int errorNumber = errno;
        std::error_code ignored;
        switch (error) {
            case FileReadError::CannotOpen:
            case FileReadError::ReadFailed:
                Fail(fileName, std::strerror(errorNumber));
                break;
            case FileReadError::TooLarge:
                Fail(fileName, "the file is " +
                                   std::to_string(std::filesystem::file_size(path, ignored)) +
                                   " bytes, too large for a page");
                break;
            default:
                Fail(fileName, DescribeFileReadError(error, kMaxPageFileBytes, errorNumber));
        }
        return false;
    }

    // Every page and image of the directory's top level, index.html first and
    // the others sorted by their names' bytes; the icons are set aside.
    bool ListDirectory() {
        std::error_code error;
        std::filesystem::directory_iterator it(options_.dir, error);
        if (error) {
            Complain(options_.dir, error.message());
            return false;
        }
        std::vector<std::string> names;
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored)) {
                names.push_back(it->path().filename().string());
            }
        }
        if (error) {
            Complain(options_.dir, error.message());
            return false;
        }
        std::sort(names.begin(), names.end());
        if (std::find(names.begin(), names.end(), kFirstPage) == names.end()) {
            Complain(options_.dir, "there is no index.html, the application's first page");
            return false;
        }
        std::stable_partition(names.begin(), names.end(),
                              [](const std::string& name) { return name == kFirstPage; });

        std::map<std::string, std::string> byLowerName;  // to the file that took it
        for (const std::string& fileName : names) {
            const FileKind kind = KindOfFile(fileName);
            if (kind == FileKind::Other) {
                continue;
            }
            if (kind == FileKind::BigIcon || kind == FileKind::SmallIcon) {
                std::optional<std::string>& icon =
                    kind == FileKind::BigIcon ? bigIcon_ : smallIcon_;
                if (icon) {
                    Fail(fileName, "a second icon file; " + *icon + " is the " +
                                       (kind == FileKind::BigIcon ? "big" : "small") + " icon");
                } else {
                    icon = fileName;
                }
                continue;
            }
            // Names are Windows-1252 in the file; a name on disk that is no
            // UTF-8 is taken as Windows-1252 bytes already.
            std::string name = fileName;
            if (IsUtf8(fileName)) {
                const std::optional<std::string> ansi = Utf8ToAnsiExactly(fileName);
                if (!ansi) {
                    Fail(fileName, "the name holds characters that Windows-1252 lacks");
                    continue;
                }
                name = *ansi;
            }
            if (name.size() > kMaxRecordName) {
                Fail(fileName, "the name is " + std::to_string(name.size()) +
                                   " bytes; a record name holds at most " +
                                   std::to_string(kMaxRecordName));
                continue;
            }
            // The viewer finds records by name without regard to the case of
            // ASCII letters, so it could reach only one of the two.
            const auto [taken, fresh] = byLowerName.try_emplace(AsciiLower(name), fileName);
            if (!fresh) {
                Fail(fileName, "the name differs from " + taken->second +
                                   " only in letter case, which the viewer does not tell apart");
                continue;
            }
            recordOf_[AsciiLower(name)] = static_cast<uint16_t>(sources_.size());
            sources_.push_back({fileName, name, kind});
        }
        return !failed_;
    }

    // The database name, title and version, from the options or the
    // directory.
    bool NameApplication() {
        std::string name = options_.name;
        if (name.empty()) {
            std::error_code ignored;
            const std::filesystem::path dir =
                std::filesystem::absolute(options_.dir, ignored).lexically_normal();
            std::string base = dir.filename().string();
            if (base.empty()) {
                base = dir.parent_path().filename().string();  // a path ending in "/"
            }
            name = base + ".pqa";
        }
        const std::optional<std::string> ansiName = Utf8ToAnsiExactly(name);
        if (!ansiName || ansiName->empty() || ansiName->size() > kMaxRecordName) {
            Complain(options_.output, "the database name \"" + name +
                                          "\" must be 1 to 31 Windows-1252 characters; choose "
                                          "one with --name");
            return false;
        }
        // The viewer keeps the application under this name in its store,
        // so a name that import would refuse makes a file nobody can install.
        if (!IsApplicationStoreName(name)) {
            Complain(options_.output, "the database name \"" + name +
                                          "\" cannot be a file name in the store or is one of "
                                          "the store's own files; choose another with --name");
            return false;
        }
        app_.databaseName = *ansiName;
        app_.version = options_.version;
        app_.versionString = std::to_string(options_.version);
        if (options_.title) {
            const std::optional<std::string> title = Utf8ToAnsiExactly(*options_.title);
            if (!title) {
                Complain(options_.output, "the title holds characters that Windows-1252 lacks");
                return false;
            }
            app_.title = *title;
        }
        return true;
    }

    // What the page encoder gets for an href or src value: the record of a
    // file of the directory it names (relative, "./" and "%20" allowed, any
    // letter case), or a record number written as digits. Fragments were
    // handled before encoding (see AddPage).
    std::optional<uint16_t> Resolve(std::string_view value) {
        std::string_view trimmed = TrimAsciiSpace(value);
        const size_t hash = trimmed.find('#');
        if (hash != std::string_view::npos) {
            const std::optional<uint16_t> record = RecordOfName(trimmed.substr(0, hash));
            if (record) {
                // Only forms the viewer would not look up by name get here.
                pageWarnings_.push_back("the reference \"" + std::string(trimmed) +
                                        "\" loses its fragment; write it without \"./\"");
            }
            return record;
        }
        if (!trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), IsAsciiDigit)) {
            // The viewer takes digits as a record number anyway.
            const unsigned long number =
                trimmed.size() <= 5 ? std::stoul(std::string(trimmed)) : 0x10000;
            if (number <= 0xFFFF) {
                return static_cast<uint16_t>(number);
            }
            return std::nullopt;
        }
        return RecordOfName(trimmed);
    }

    std::optional<uint16_t> RecordOfName(std::string_view reference) const {
        while (reference.starts_with("./")) {
            reference.remove_prefix(2);
        }
        const auto found = recordOf_.find(AsciiLower(SpacesFromEscapes(reference)));
        if (found == recordOf_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    void AddPage(size_t index, const ReferenceResolver& resolve) {
        const Source& source = sources_[index];
        ByteBuffer bytes;
        if (!ReadSource(source.fileName, bytes)) {
            return;
        }
        std::string html;
        if (IsUtf8(bytes.Text())) {
            std::string_view text = bytes.Text();
            if (text.starts_with("\xEF\xBB\xBF")) {
                text.remove_prefix(3);  // a byte-order mark is no content
            }
            const WideString wide = Utf8ToWide(text);
            html = WideToAnsi(wide);
            if (AnsiToWide(html) != wide) {
                Warn(source.fileName, "characters that Windows-1252 lacks became \"?\"");
            }
        } else {
            html = bytes.Text();
        }
        // A reference with a fragment cannot be a record number, so it is
        // written "N#fragment", which the viewer reads as record N; the page
        // encoder then keeps it as text. The others become numbers through
        // the resolver.
        const ReferenceTarget withNumbers = [this](std::string_view reference) {
            const std::optional<uint16_t> record = RecordOfName(reference);
            return record ? std::optional<std::string>(std::to_string(*record)) : std::nullopt;
        };
        html = RewriteRecordReferences(html, withNumbers);

        pageWarnings_.clear();
        EncodedPage page = EncodePage(html, resolve);
        if (index == 0 && !options_.title) {
            app_.title = page.title.empty() ? app_.databaseName : page.title;
        }
        for (const std::string& warning : page.warnings) {
            Warn(source.fileName, warning);
        }
        for (const std::string& warning : pageWarnings_) {
            Warn(source.fileName, warning);
        }
        if (page.payload.size() > kMaxPayload) {
            Fail(source.fileName, "the compressed page is " + std::to_string(page.payload.size()) +
                                      " bytes; a record holds at most " +
                                      std::to_string(kMaxPayload));
            return;
        }
        RecordSource& record = app_.records[index];
        record.kind = RecordKind::CompressedPage;
        record.payload = std::move(page.payload);
        record.decodedSize = page.decodedSize;
    }

    void AddImage(size_t index) {
        const Source& source = sources_[index];
        GreyImage image;
        std::string error;
        if (!ReadImageFile(PathOf(source.fileName), image, error)) {
            Fail(source.fileName, error);
            return;
        }
        std::vector<uint8_t> bitmap = EncodePalmBitmap(image, ChooseDepth(image));
        if (bitmap.size() > kMaxPayload) {
            Fail(source.fileName, "the bitmap is " + std::to_string(bitmap.size()) +
                                      " bytes; a record holds at most " +
                                      std::to_string(kMaxPayload));
            return;
        }
        RecordSource& record = app_.records[index];
        record.kind = RecordKind::Image;
        record.payload = std::move(bitmap);
    }

    // Icons are drawn at a fixed size and only 1-bit icons fit the store, so
    // an icon of another size is refused rather than scaled out of shape.
    std::vector<uint8_t> Icon(const std::string& fileName, int width, int height) {
        GreyImage image;
        std::string error;
        if (!ReadImageFile(PathOf(fileName), image, error)) {
            Fail(fileName, error);
            return {};
        }
        if (image.width != width || image.height != height) {
            Fail(fileName, "the icon is " + std::to_string(image.width) + " x " +
                               std::to_string(image.height) + " pixels; it must be " +
                               std::to_string(width) + " x " + std::to_string(height));
            return {};
        }
        if (ChooseDepth(image) != PalmDepth::One) {
            Warn(fileName, "icons are black and white; its greys become black or white");
        }
        return EncodePalmBitmap(image, PalmDepth::One);
    }

    // Warnings quote the page's Windows-1252 bytes; escaped, they cannot
    // steer the terminal or break the line.
    void Warn(std::string_view fileName, std::string_view warning) const {
        Complain(PathOf(fileName), TextFromAnsi(warning));
    }

    const BuildOptions& options_;
    std::vector<Source> sources_;
    std::map<std::string, uint16_t> recordOf_;  // lower-case name to record
    std::optional<std::string> bigIcon_;
    std::optional<std::string> smallIcon_;
    ApplicationSource app_;
    std::vector<std::string> pageWarnings_;
    bool failed_ = false;
};

}  // namespace

int RunBuild(const BuildOptions& options) {
    return Build(options).Run();
}

}  // namespace orvella::pqa
