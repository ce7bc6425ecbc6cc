// The two applications that the build installs in the store directory, read
// back as the viewer reads them.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "decode/page_decoder.h"
#include "decode/palm_bitmap.h"
#include "decode/pqa_file.h"
#include "support/file_text.h"

namespace orvella {
namespace {

// One record of an application, read whole; pages decoded.
struct Record {
    uint8_t kind = 0;
    std::string name;
    std::string html;  // pages only
};

// Reads the whole application, or fails the test saying where it broke.
void ReadApplication(const std::string& path, PqaHeader& header, AppInfo& info,
                     std::vector<Record>& records) {
    PqaFile file;
    ASSERT_TRUE(file.Open(path)) << path;
    ASSERT_TRUE(file.ReadHeader(header)) << file.Error();
    ASSERT_TRUE(file.ReadAppInfo(info)) << file.Error();
    ASSERT_EQ(file.Error(), "");
    for (uint32_t i = 0; i < header.recordCount; ++i) {
        RecordHeader located;
        ByteBuffer payload;
        Record record;
        ASSERT_TRUE(file.LocateRecord(i, located)) << file.Error();
        ASSERT_TRUE(file.ReadRecordName(located, record.name)) << file.Error();
        ASSERT_TRUE(file.ReadPayload(located, payload)) << file.Error();
        record.kind = located.kind;
        if (located.kind == static_cast<uint8_t>(RecordKind::CompressedPage)) {
            // A fresh decoder per page: nothing a page leaves open is closed
            // by the next one, so each page must stand on its own.
            PageDecoder decoder;
            ByteBuffer html;
            decoder.DecodePage(payload.Bytes(), html);
            EXPECT_EQ(decoder.PendingClosers(), 0u) << "record " << i << " leaves elements open";
            record.html.assign(reinterpret_cast<const char*>(html.Bytes().data()), html.Length());
            EXPECT_EQ(record.html.size(), located.decodedSize)
                << "record " << i << " decodes to another size than it says";
            // A zero byte would end the page for the viewer, which reads up
            // to the first one.
            EXPECT_EQ(record.html.find('\0'), std::string::npos)
                << "record " << i << " holds a zero byte";
        } else {
            ByteBuffer bmp;
            EXPECT_TRUE(ConvertPalmBitmap(payload.Bytes(), bmp)) << "record " << i;
        }
        records.push_back(std::move(record));
    }
}

bool IsPage(const Record& record) {
    return record.kind == static_cast<uint8_t>(RecordKind::CompressedPage);
}

bool IsImage(const Record& record) {
    return record.kind == static_cast<uint8_t>(RecordKind::Image);
}

// The tags of a page, "<" to ">", in order.
std::vector<std::string_view> TagsOf(std::string_view html) {
    std::vector<std::string_view> tags;
    for (size_t open = html.find('<'); open != std::string_view::npos;
         open = html.find('<', open + 1)) {
        const size_t close = html.find('>', open);
        if (close == std::string_view::npos) {
            break;
        }
        tags.push_back(html.substr(open, close - open + 1));
    }
    return tags;
}

// The quoted attributes name="value" of a tag, in order.
std::vector<std::pair<std::string, std::string>> AttributesOf(std::string_view tag) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (size_t equals = tag.find("=\""); equals != std::string_view::npos;
         equals = tag.find("=\"", equals + 1)) {
        const size_t space = tag.rfind(' ', equals);
        const size_t end = tag.find('"', equals + 2);
        if (space == std::string_view::npos || end == std::string_view::npos) {
            break;
        }
        attributes.emplace_back(tag.substr(space + 1, equals - space - 1),
                                tag.substr(equals + 2, end - equals - 2));
        equals = end;
    }
    return attributes;
}

bool StartsWithWord(std::string_view tag, std::string_view word) {
    return tag.starts_with(word) && tag.size() > word.size() &&
           (tag[word.size()] == ' ' || tag[word.size()] == '>');
}

// The names of the places (<A name="...">) of a decoded page.
std::set<std::string> PlacesOf(const std::string& html) {
    std::set<std::string> places;
    for (const std::string_view tag : TagsOf(html)) {
        if (StartsWithWord(tag, "<A")) {
            for (const auto& [name, value] : AttributesOf(tag)) {
                if (name == "name") {
                    places.insert(value);
                }
            }
        }
    }
    return places;
}

// A record reference: decimal digits, optionally followed by "#" and a place
// on that record ("7" or "7#rules").
bool ParseRecordReference(const std::string& value, size_t& number,
                          std::optional<std::string>& place) {
    const size_t digits = value.find_first_not_of("0123456789");
    if (digits == 0 || (digits != std::string::npos && value[digits] != '#')) {
        return false;
    }
    number = std::stoul(value.substr(0, digits));
    place.reset();
    if (digits != std::string::npos) {
        place = value.substr(digits + 1);
    }
    return true;
}

// Checks every reference of every page: a number names a record of the
// right kind (a page for href, an image for src), "#place" names a place of
// the page the tag leads to, and anything else is a web address. Returns the
// records reached from each page.
std::map<size_t, std::set<size_t>> CheckReferences(const std::vector<Record>& records) {
    std::map<size_t, std::set<size_t>> reached;
    for (size_t page = 0; page < records.size(); ++page) {
        if (!IsPage(records[page])) {
            continue;
        }
        for (const std::string_view tag : TagsOf(records[page].html)) {
            if (!StartsWithWord(tag, "<A") && !StartsWithWord(tag, "<IMG")) {
                continue;
            }
            SCOPED_TRACE("record " + std::to_string(page) + ": " + std::string(tag));
            size_t target = page;
            std::vector<std::string> places;
            for (const auto& [attribute, value] : AttributesOf(tag)) {
                if (attribute != "href" && attribute != "src") {
                    continue;
                }
                size_t number = 0;
                std::optional<std::string> place;
                if (ParseRecordReference(value, number, place)) {
                    if (number >= records.size()) {
                        ADD_FAILURE() << "record " << number << " is beyond the last";
                        continue;
                    }
                    EXPECT_TRUE(attribute == "href" ? IsPage(records[number])
                                                    : IsImage(records[number]))
                        << attribute << " names record " << number << " of kind "
                        << int{records[number].kind};
                    reached[page].insert(number);
                    target = number;
                    if (place) {
                        places.push_back(*place);
                    }
                } else if (attribute == "href" && value.starts_with("#")) {
                    places.push_back(value.substr(1));
                } else {
                    EXPECT_NE(value.find("://"), std::string::npos)
                        << "a reference that is neither a record nor a web address";
                }
            }
            for (const std::string& place : places) {
                EXPECT_TRUE(PlacesOf(records[target].html).contains(place))
                    << "no place \"" << place << "\" in record " << target;
            }
        }
    }
    return reached;
}

struct ApplicationCase {
    const char* file;
    const char* title;
    const char* source;  // directory under assets/
};

void PrintTo(const ApplicationCase& application, std::ostream* out) {
    *out << application.file;
}

class BuiltInApplication : public ::testing::TestWithParam<ApplicationCase> {};

TEST_P(BuiltInApplication, HasItsNameTitleAndIcons) {
    PqaHeader header;
    AppInfo info;
    std::vector<Record> records;
    ASSERT_NO_FATAL_FAILURE(ReadApplication(std::string(ORVELLA_STORE_DIR "/") + GetParam().file,
                                            header, info, records));
    // The store serves an application by its file name and an import files
    // it under its database name: the two must agree.
    EXPECT_EQ(header.name, GetParam().file);
    EXPECT_EQ(info.Title(), GetParam().title);
    // The list page shows at most 12 bytes of a title whole.
    EXPECT_LE(info.Title().size(), 12u);
    ASSERT_TRUE(info.hasBigIcon);
    ASSERT_TRUE(info.hasSmallIcon);
    // Only 1-bit icons convert to the sizes that the store index keeps.
    ByteBuffer big;
    ByteBuffer small;
    ASSERT_TRUE(ConvertPalmBitmap(info.bigIcon.Bytes(), big, kBigIconWidth, kBigIconHeight));
    ASSERT_TRUE(
        ConvertPalmBitmap(info.smallIcon.Bytes(), small, kSmallIconWidth, kSmallIconHeight));
    EXPECT_EQ(big.Length(), kBigIconBytes);
    EXPECT_EQ(small.Length(), kSmallIconBytes);
}

TEST_P(BuiltInApplication, OpensOnAPageAndEveryReferenceLeadsSomewhere) {
    PqaHeader header;
    AppInfo info;
    std::vector<Record> records;
    ASSERT_NO_FATAL_FAILURE(ReadApplication(std::string(ORVELLA_STORE_DIR "/") + GetParam().file,
                                            header, info, records));
    ASSERT_FALSE(records.empty());
    ASSERT_TRUE(IsPage(records[0]));
    const std::map<size_t, std::set<size_t>> reached = CheckReferences(records);

    // Every record can be reached from the first page.
    std::set<size_t> seen = {0};
    std::vector<size_t> open = {0};
    while (!open.empty()) {
        const size_t page = open.back();
        open.pop_back();
        if (const auto it = reached.find(page); it != reached.end()) {
            for (const size_t next : it->second) {
                if (seen.insert(next).second) {
                    open.push_back(next);
                }
            }
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(seen.contains(i)) << "record " << i << " (" << records[i].name
                                      << ") cannot be reached from the first page";
    }
}

// The text of a page without its tags and without any white space, which
// the decoder places differently (every element starts on a line of its
// own). The content of a text area is left out: the decoder writes it as the
// value attribute.
std::string TextOf(const std::string& html) {
    std::string text;
    bool inTag = false;
    bool inTextArea = false;
    for (size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            inTag = true;
            std::string name;
            for (size_t j = i + 1;
                 j < html.size() && std::isalpha(static_cast<unsigned char>(html[j])); ++j) {
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j])));
            }
            inTextArea = name == "textarea";
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag && !inTextArea && !std::isspace(static_cast<unsigned char>(c))) {
            text += c;
        }
    }
    return text;
}

TEST_P(BuiltInApplication, KeepsAllTheTextOfItsPages) {
    PqaHeader header;
    AppInfo info;
    std::vector<Record> records;
    ASSERT_NO_FATAL_FAILURE(ReadApplication(std::string(ORVELLA_STORE_DIR "/") + GetParam().file,
                                            header, info, records));
    for (const Record& record : records) {
        if (IsPage(record)) {
            SCOPED_TRACE(record.name);
            EXPECT_EQ(TextOf(record.html),
                      TextOf(testing::ReadText(std::string(ORVELLA_ASSETS_DIR "/") +
                                               GetParam().source + "/" + record.name)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Store, BuiltInApplication,
                         ::testing::Values(ApplicationCase{"Help.pqa", "Orvella Help", "help"},
                                           ApplicationCase{"Sampler.pqa", "Sampler", "sampler"}),
                         [](const ::testing::TestParamInfo<ApplicationCase>& info) {
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('.'));
                         });

TEST(Sampler, ShowsEveryFamilyOfElements) {
    PqaHeader header;
    AppInfo info;
    std::vector<Record> records;
    ASSERT_NO_FATAL_FAILURE(
        ReadApplication(ORVELLA_STORE_DIR "/Sampler.pqa", header, info, records));
    std::string all;
    for (const Record& record : records) {
        all += record.html;
    }
    // What the decoder writes for each element the sampler means to show.
    const char* const kElements[] = {"<BODY bgcolor=",
                                     "<FONT color=",
                                     "<FONT size=",
                                     "<H1",
                                     "<H2 align=center>",
                                     "<H3 align=right>",
                                     "<H6",
                                     "<B>",
                                     "<I>",
                                     "<U>",
                                     "<S>",
                                     "<SUB>",
                                     "<SUP>",
                                     "<BLOCKQUOTE>",
                                     "<P align=center>",
                                     "<HR ",
                                     " noshade",
                                     "<BR clear=",
                                     "<OL type=A start=3>",
                                     "<LI value=10>",
                                     "<UL type=square>",
                                     "<DL>",
                                     "<DT>",
                                     "<DD>",
                                     "<FORM method=post action=\"http://",
                                     "<INPUT type=password",
                                     "<INPUT type=radio",
                                     "<INPUT type=checkbox checked",
                                     "<INPUT type=hidden",
                                     "<INPUT type=Submit",
                                     "<INPUT type=Reset",
                                     "<SELECT",
                                     "<OPTION selected",
                                     "<TEXTAREA",
                                     "<INPUT type=datepicker name=day",
                                     "<INPUT type=timepicker name=hour",
                                     "<TABLE",
                                     "<CAPTION",
                                     " vAlign=bottom>",
                                     "<TH",
                                     " colspan=2",
                                     " rowspan=2",
                                     " valign=bottom",
                                     "<IMG src=\"",
                                     " align=left",
                                     " alt=\"",
                                     "<A name=\"",
                                     "<A button",
                                     "<meta name=\"HistoryListText\"",
                                     "href=\"http://"};
    for (const char* element : kElements) {
        EXPECT_NE(all.find(element), std::string::npos) << element;
    }
}

}  // namespace
}  // namespace orvella
