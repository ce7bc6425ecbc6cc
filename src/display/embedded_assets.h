#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvella {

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
