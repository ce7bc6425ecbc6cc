// Rewrites the record references of arbitrary pages as `pqa extract` does.
// The input is the page, then optionally a zero byte and the names of the
// extracted records, one a line: the record on line i is kept as "i.html",
// and a reference names it once its "%20"s are spaces.
// A page without a zero byte is a page with no records, so real pages serve
// as seeds as they are.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "pqa/link_rewrite.h"

namespace {

using orvella::pqa::ReferenceTarget;
using orvella::pqa::RewriteRecordReferences;

// Every kept record is looked at; more would only repeat the same lookups.
constexpr size_t kMaxRecords = 64;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What the rewriter promises to hand its target: the record part of a local
// reference, from the trimmed value (white space before a "#" stays), never
// one the browser resolves itself.
void CheckReference(std::string_view reference) {
    Check(!reference.empty() && !orvella::IsAsciiSpace(reference.front()));
    Check(reference.find('#') == std::string_view::npos);
    Check(std::string_view("/\\#?.").find(reference.front()) == std::string_view::npos);
    Check(orvella::SchemeLength(reference) == 0);
}

std::map<std::string, std::string, std::less<>> RecordFiles(std::string_view names) {
    std::map<std::string, std::string, std::less<>> files;
    for (size_t line = 0; !names.empty() && files.size() < kMaxRecords; ++line) {
        const size_t feed = names.find('\n');
        files.emplace(std::string(names.substr(0, feed)), std::to_string(line) + ".html");
        names.remove_prefix(feed == std::string_view::npos ? names.size() : feed + 1);
    }
    return files;
}

// The escapes of spaces become spaces, and nothing else changes.
std::string CheckedSpacesFromEscapes(std::string_view reference) {
    const std::string name = orvella::pqa::SpacesFromEscapes(reference);
    Check(name.find("%20") == std::string::npos);
    const auto spaces = [](std::string_view text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), ' '));
    };
    Check(name.size() + 2 * (spaces(name) - spaces(reference)) == reference.size());
    return name;
}

// Rewrites with `answer` for every reference and counts them.
std::string RewriteAll(std::string_view html, std::string_view answer, size_t& references) {
    references = 0;
    const ReferenceTarget target = [&](std::string_view reference) {
        CheckReference(reference);
        ++references;
        return std::optional<std::string>(answer);
    };
    return RewriteRecordReferences(html, target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string_view html = input.substr(0, zero);
    const auto files =
        RecordFiles(zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1));

    // The charset goes right after a leading "<HTML>", else in front, and
    // nothing else changes.
    const std::string declared = orvella::pqa::DeclareCharset(html);
    const size_t at = orvella::StartsWithIgnoringCase(html, "<html>") ? 6 : 0;
    Check(declared == std::string(html.substr(0, at)) + "<meta charset=\"windows-1252\">" +
                          std::string(html.substr(at)));

    // A target that resolves nothing leaves the page as it was.
    const ReferenceTarget none = [](std::string_view reference) -> std::optional<std::string> {
        CheckReference(reference);
        return std::nullopt;
    };
    Check(RewriteRecordReferences(html, none) == html);

    // As extract runs it, with the records of the input.
    const ReferenceTarget records = [&](std::string_view reference) -> std::optional<std::string> {
        CheckReference(reference);
        const auto found = files.find(CheckedSpacesFromEscapes(reference));
        return found == files.end() ? std::nullopt : std::optional(found->second);
    };
    RewriteRecordReferences(declared, records);

    // A rewritten value is read back as the same attribute: rewriting again
    // finds the same references and changes nothing more.
    size_t first = 0;
    size_t second = 0;
    const std::string once = RewriteAll(html, "0.html", first);
    Check(RewriteAll(once, "0.html", second) == once);
    Check(first == second);
    return 0;
}
