#include "display/embedded_assets.h"

namespace orvella {

const EmbeddedAsset* FindEmbeddedAsset(std::string_view name) {
    for (const EmbeddedAsset& asset : EmbeddedAssets()) {
        if (asset.name == name) {
            return &asset;
        }
    }
    return nullptr;
}

}  // namespace orvella
