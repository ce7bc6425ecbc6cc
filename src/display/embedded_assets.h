#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvella {

// The most bytes of all the page's files together: the browser loads them at
// every start and reload of the tab. The build stops when the page would be
// larger (embed_assets.cmake takes its limit from here).
inline constexpr size_t kMaxScreenPageBytes = 200 * 1024;

// One file of the screen page, built into the program from ui/ (see
// embed_assets.cmake): its file name, which is also its path on the display
// server after "/", its Content-Type, and its bytes.
struct EmbeddedAsset {
    std::string_view name;
    std::string_view contentType;
    std::span<const uint8_t> bytes;
};

// Every file of the page, sorted by name. Defined in the generated source.
std::span<const EmbeddedAsset> EmbeddedAssets();

// The file called `name` ("index.html"), or nullptr.
const EmbeddedAsset* FindEmbeddedAsset(std::string_view name);

}  // namespace orvella
