#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvella::pqa {

// Gives the file that an extracted application keeps a record in, for the
// record part of a local reference (the attribute value without its
// "#fragment"), or nothing when the reference names no extracted record.
using ReferenceTarget = std::function<std::optional<std::string>(std::string_view reference)>;

// The record name that a reference spells: the viewer turns every "%20" of
// an address into a space before it looks the record up, and decodes no
// other escape.
std::string SpacesFromEscapes(std::string_view reference);

// Copies a decoded page and rewrites the href and src attributes of its tags
// whose values are local record references: not empty, without a scheme,
// not beginning with "/", "\", "#", "?" or "." (those the browser resolves
// itself). Such a value, trimmed of ASCII white space, loses its fragment,
// goes to `target`, and becomes the target's answer with the fragment put
// back; a value `target` does not resolve stays as it was. Quoting is kept.
//
// Attributes are found the way a browser finds them, so "href=" in text, in
// comments, in the text of TITLE, TEXTAREA, SCRIPT, STYLE and similar
// elements, and after PLAINTEXT is left alone.
//
//   RewriteRecordReferences("<A href=\"3#top\">", target)  // "<A href=\"3.html#top\">"
std::string RewriteRecordReferences(std::string_view html, const ReferenceTarget& target);

// The page with <meta charset="windows-1252"> put right after its leading
// "<HTML>" (or in front, if it has none), so that a browser reads the page's
// bytes in the code page they are written in.
std::string DeclareCharset(std::string_view html);

}  // namespace orvella::pqa
