#pragma once

// How the page encoder reads attribute values and text, for the files of the
// encoder only.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::page_encoding {

// Runs of white space become one space, as a browser shows them; none is
// left at either end.
std::string Collapse(std::string_view text);

// The leading integer of an attribute value ("12px" gives 12), clamped to
// `low`..`high`. Nothing for a value without digits, and for a percentage
// where the field holds pixels.
enum class Percent : uint8_t { Refused, Ignored };
std::optional<unsigned> ParseNumber(const std::string* value, unsigned low, unsigned high,
                                    Percent percent = Percent::Ignored);

struct Colour {
    uint8_t red, green, blue;
};

// "#rrggbb", "rrggbb", "#rgb", or one of the sixteen colour names of HTML.
std::optional<Colour> ParseColour(const std::string* value);

// Looks a word up in a list of alignment words, ignoring case; returns the
// field value beside it.
struct AlignWord {
    std::string_view word;
    unsigned value;
};
std::optional<unsigned> ParseAlign(const std::string* text, std::initializer_list<AlignWord> words);

// The alignment fields: left, centre or right; top, centre or bottom; and
// the ten words of an image.
std::optional<unsigned> Horizontal(const std::string* text);
std::optional<unsigned> Vertical(const std::string* text);
std::optional<unsigned> ImageAlign(const std::string* text);

// The type field of a list item: bullets, then the numberings, whose letters
// keep their case.
std::optional<unsigned> ItemType(const std::string* text);

// H1 to H6.
bool IsHeading(std::string_view name);

}  // namespace orvella::page_encoding
