#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvella {

struct HtmlAttribute {
    std::string name;   // lower case
    std::string value;  // character references replaced; empty when absent
};

// One piece of an HTML page as the tolerant reader sees it.
struct HtmlToken {
    enum class Kind : uint8_t { Text, StartTag, EndTag };
    Kind kind = Kind::Text;
    // Tag name in lower case, for tags.
    std::string name;
    std::vector<HtmlAttribute> attributes;
    // Text with its character references replaced, for Text; for <title> and
    // <textarea>, whose content is text up to their end tag, that content.
    std::string text;

    // The value of an attribute, or null when the tag has none of that name.
    const std::string* Attribute(std::string_view attributeName) const;
};

// Splits a page, Windows-1252 bytes, into text and tags the way browsers
// tolerate: tag and attribute names in any case, values in double, single or
// no quotes, the first of two attributes of one name kept, a "<" that starts
// no tag kept as text. Comments, <!DOCTYPE>, processing instructions and the
// content of <script> and <style> are left out. CR LF and lone CR become LF;
// a byte 0 becomes '?'. Never fails; a tag cut off by the end of the page is
// left out. Takes time in proportion to the page's length.
//
//   std::vector<HtmlToken> tokens = ReadHtml("<b class=x>a &amp; b</b>");
std::vector<HtmlToken> ReadHtml(std::string_view html);

// Replaces the character references of `text` by Windows-1252 bytes
// ("&eacute;" and "&#233;" give 0xE9); references that name nothing stay
// as they are.
std::string ReplaceReferences(std::string_view text);

}  // namespace orvella
