#include "encode/internal/attribute_values.h"

#include <algorithm>

#include "base/ascii.h"

namespace orvella::page_encoding {

std::string Collapse(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : TrimAsciiSpace(text)) {
        if (IsAsciiSpace(c)) {
            space = true;
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

std::optional<unsigned> ParseNumber(const std::string* value, unsigned low, unsigned high,
                                    Percent percent) {
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string_view text = TrimAsciiSpace(*value);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    size_t i = 0;
    unsigned long number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number =
            std::min<unsigned long>(number * 10 + static_cast<unsigned>(text[i] - '0'), 1ul << 20);
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    if (percent == Percent::Refused && text.substr(i).find('%') != std::string_view::npos) {
        return std::nullopt;
    }
    if (negative) {
        return low;
    }
    return static_cast<unsigned>(std::clamp<unsigned long>(number, low, high));
}

std::optional<Colour> ParseColour(const std::string* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    struct Named {
        std::string_view name;
        uint32_t rgb;
    };
    static constexpr Named kNames[] = {
        {"black", 0x000000},  {"silver", 0xc0c0c0}, {"gray", 0x808080},   {"white", 0xffffff},
        {"maroon", 0x800000}, {"red", 0xff0000},    {"purple", 0x800080}, {"fuchsia", 0xff00ff},
        {"green", 0x008000},  {"lime", 0x00ff00},   {"olive", 0x808000},  {"yellow", 0xffff00},
        {"navy", 0x000080},   {"blue", 0x0000ff},   {"teal", 0x008080},   {"aqua", 0x00ffff},
    };
    std::string_view text = TrimAsciiSpace(*value);
    for (const Named& named : kNames) {
        if (EqualsIgnoringCase(text, named.name)) {
            return Colour{static_cast<uint8_t>(named.rgb >> 16),
                          static_cast<uint8_t>(named.rgb >> 8), static_cast<uint8_t>(named.rgb)};
        }
    }
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    auto digit = [](char c) -> int {
        c = AsciiLower(c);
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (!std::all_of(text.begin(), text.end(), [&](char c) { return digit(c) >= 0; })) {
        return std::nullopt;
    }
    if (text.size() == 6) {
        auto pair = [&](size_t i) {
            return static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1]));
        };
        return Colour{pair(0), pair(2), pair(4)};
    }
    if (text.size() == 3) {
        auto single = [&](size_t i) { return static_cast<uint8_t>(digit(text[i]) * 17); };
        return Colour{single(0), single(1), single(2)};
    }
    return std::nullopt;
}

std::optional<unsigned> ParseAlign(const std::string* text,
                                   std::initializer_list<AlignWord> words) {
    if (text == nullptr) {
        return std::nullopt;
    }
    for (const AlignWord& entry : words) {
        if (EqualsIgnoringCase(TrimAsciiSpace(*text), entry.word)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::optional<unsigned> Horizontal(const std::string* text) {
    return ParseAlign(text, {{"left", 0}, {"center", 1}, {"right", 2}});
}

std::optional<unsigned> Vertical(const std::string* text) {
    return ParseAlign(text,
                      {{"top", 0}, {"center", 1}, {"middle", 1}, {"bottom", 2}, {"baseline", 0}});
}

std::optional<unsigned> ImageAlign(const std::string* text) {
    return ParseAlign(text, {{"left", 0},
                             {"center", 1},
                             {"right", 2},
                             {"top", 3},
                             {"texttop", 3},
                             {"middle", 4},
                             {"absmiddle", 4},
                             {"bottom", 5},
                             {"absbottom", 5},
                             {"baseline", 5}});
}

std::optional<unsigned> ItemType(const std::string* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    if (auto bullet = ParseAlign(text, {{"disc", 0}, {"square", 1}, {"circle", 2}})) {
        return bullet;
    }
    static constexpr std::string_view kNumberings[] = {"1", "a", "A", "i", "I"};
    const std::string_view word = TrimAsciiSpace(*text);
    for (unsigned i = 0; i < 5; ++i) {
        if (word == kNumberings[i]) {
            return 3 + i;
        }
    }
    return std::nullopt;
}

bool IsHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

}  // namespace orvella::page_encoding
