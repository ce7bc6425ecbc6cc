// pqa extract: an application as files that any browser can show from disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text_conversion.h"
#include "decode/palm_bitmap.h"
#include "decode/record_choice.h"
#include "link_rewrite.h"
#include "pqa_tool.h"

namespace orvella::pqa {
namespace {

constexpr uint8_t kPage = static_cast<uint8_t>(RecordKind::CompressedPage);
constexpr uint8_t kImage = static_cast<uint8_t>(RecordKind::Image);

struct Entry {
    bool readable = false;
    // A file is written for it (images: once converted).
    bool extracted = false;
    RecordHeader header;
    std::string name;  // ANSI
};

std::string FileName(const Entry& entry) {
    return std::to_string(entry.header.index) + (entry.header.kind == kPage ? ".html" : ".bmp");
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Where a payload lies and what its header says it decodes to: entries
// that agree on all of it give the same page.
struct PayloadKey {
    uint64_t at = 0;
    uint16_t length = 0;
    uint32_t decodedSize = 0;

    explicit PayloadKey(const RecordHeader& header)
        : at(uint64_t{header.recordOffset} + header.payloadOffset),
          length(header.payloadLength),
          decodedSize(header.decodedSize) {}
    bool operator==(const PayloadKey&) const = default;
};

class Extraction {
  public:
    Extraction(App& app, std::filesystem::path dir, uint64_t maxBytes)
        : app_(app), dir_(std::move(dir)), maxBytes_(maxBytes) {}

    bool Run() {
        AppInfo info;
        app_.file.ReadAppInfo(info);
        if (!app_.file.Error().empty()) {
            Fail(app_.file.Error());
        }
        ReadRecordList();
        WriteImages();
        WritePages();
        const bool bigIcon = info.hasBigIcon &&
                             WriteIcon(info.bigIcon, "bigIcon.bmp", kBigIconWidth, kBigIconHeight);
        const bool smallIcon = info.hasSmallIcon && WriteIcon(info.smallIcon, "smallIcon.bmp",
                                                              kSmallIconWidth, kSmallIconHeight);
        WriteIndex(info, bigIcon, smallIcon);
        return !failed_;
    }

  private:
    void Fail(std::string_view problem) {
        app_.Complain(problem);
        failed_ = true;
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Writes one file unless it would take what this extract wrote past its
    // cap: the entries of a small file can all point at one page that
    // decodes large. Once the cap is reached nothing more is written.
    bool Write(const std::string& name, std::span<const uint8_t> bytes) {
        if (capReached_) {
            return false;
        }
        if (bytes.size() > maxBytes_ - written_) {
            Complain(PathOf(name), "not written: the files of this extract would pass " +
                                       std::to_string(maxBytes_) +
                                       " bytes (--max-bytes raises the limit)");
            capReached_ = true;
            failed_ = true;
            return false;
        }
        written_ += bytes.size();
        if (!WriteWholeFile(PathOf(name), bytes, FileReplacement::Flush::No)) {
            failed_ = true;
            return false;
        }
        return true;
    }
    bool Write(const std::string& name, std::string_view text) {
        return Write(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    void ReadRecordList() {
        entries_.resize(app_.header.recordCount);
        for (uint32_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            if (!app_.file.LocateRecord(i, entry.header) ||
                !app_.file.ReadRecordName(entry.header, entry.name)) {
                Fail(app_.file.Error() + ", skipped");
                continue;
            }
            entry.readable = true;
            // Only the first record of a name is reachable by it.
            firstByName_.try_emplace(AsciiLower(entry.name), i);
            // A page file is written unless its payload cannot be read,
            // which LocateRecord has already ruled out for a complete file.
            entry.extracted = entry.header.kind == kPage;
        }
    }

    // Images first, so that pages link only to images that were written.
    void WriteImages() {
        for (Entry& entry : entries_) {
            if (capReached_) {
                return;
            }
            ByteBuffer bmp;
            if (entry.readable && entry.header.kind == kImage &&
                ConvertImageRecord(app_, entry.header, bmp)) {
                entry.extracted = Write(FileName(entry), bmp.Bytes());
            }
            failed_ |= entry.readable && entry.header.kind == kImage && !entry.extracted;
        }
    }

    std::optional<std::string> Target(std::string_view reference) const {
        const RecordChoice choice = ChooseRecord(AnsiToWide(SpacesFromEscapes(reference)));
        std::optional<uint32_t> index;
        if (choice.by == RecordChoice::By::Number) {
            if (choice.number >= 0 && choice.number < static_cast<int64_t>(entries_.size())) {
                index = static_cast<uint32_t>(choice.number);
            }
        } else if (choice.nameRepresentable) {
            const auto found = firstByName_.find(AsciiLower(choice.name));
            if (found != firstByName_.end()) {
                index = found->second;
            }
        }
        if (!index || !entries_[*index].extracted) {
            return std::nullopt;
        }
        return FileName(entries_[*index]);
    }

    void WritePages() {
        const ReferenceTarget target = [this](std::string_view reference) {
            return Target(reference);
        };
        // Entries that share a payload (a damaged file can hold thousands
        // of them, one after another) decode it once.
        std::optional<PayloadKey> lastKey;
        std::string page;
        for (Entry& entry : entries_) {
            if (capReached_) {
                return;
            }
            if (!entry.readable || entry.header.kind != kPage) {
                continue;
            }
            const PayloadKey key(entry.header);
            if (key != lastKey) {
                ByteBuffer html;
                if (!DecodePageRecord(app_, entry.header, html)) {
                    lastKey.reset();
                    failed_ = true;
                    continue;
                }
                page = RewriteRecordReferences(DeclareCharset(html.Text()), target);
                lastKey = key;
            }
            Write(FileName(entry), page);
        }
    }

    // Icons are converted at the size the store draws them; one that is not
    // 1-bit still makes a valid (4-bit) file here.
    bool WriteIcon(const ByteBuffer& item, const std::string& name, int width, int height) {
        ByteBuffer bmp;
        if (!ConvertPalmBitmap(item.Bytes(), bmp, width, height)) {
            Fail(name + " cannot be converted (its bitmap header is cut short)");
            return false;
        }
        return Write(name, bmp.Bytes());
    }

    void WriteIndex(const AppInfo& info, bool bigIcon, bool smallIcon) {
        const std::string title =
            HtmlEscape(AnsiToUtf8(info.hasTitle ? info.Title() : app_.header.name));
        std::string pages;
        std::string images;
        for (const Entry& entry : entries_) {
            if (!entry.extracted) {
                continue;
            }
            const std::string file = FileName(entry);
            const std::string number = std::to_string(entry.header.index);
            const std::string name = HtmlEscape(AnsiToUtf8(entry.name));
            if (entry.header.kind == kPage) {
                pages += "<li><a href=\"" + file + "\">" + number + "</a> " + name + "</li>\n";
            } else {
                images += "<li><a href=\"" + file + "\"><img src=\"" + file + "\" alt=\"" + number +
                          "\"></a> " + number + " " + name + "</li>\n";
            }
        }
        std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                          "</title></head>\n<body>\n<h1>";
        if (bigIcon) {
            out += "<img src=\"bigIcon.bmp\" alt=\"big icon\"> ";
        }
        out += title + "</h1>\n";
        if (smallIcon) {
            out += "<p>Small icon: <img src=\"smallIcon.bmp\" alt=\"small icon\"></p>\n";
        }
        out += "<h2>Pages</h2>\n<ul>\n" + pages + "</ul>\n<h2>Images</h2>\n<ul>\n" + images +
               "</ul>\n</body></html>\n";
        Write("index.html", out);
    }

    App& app_;
    std::filesystem::path dir_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, uint32_t> firstByName_;
    const uint64_t maxBytes_;
    uint64_t written_ = 0;
    bool capReached_ = false;
    bool failed_ = false;
};

}  // namespace

int RunExtract(const std::vector<std::string>& arguments, uint64_t maxBytes) {
    App app;
    if (!app.Open(arguments[0])) {
        return kFailure;
    }
    const std::string& dir = arguments[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        Complain(dir, error.message());
        return kFailure;
    }
    return Extraction(app, dir, maxBytes).Run() ? kSuccess : kFailure;
}

}  // namespace orvella::pqa
